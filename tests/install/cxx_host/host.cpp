// A C++ host built against the installed host library: it wraps the C objects in unique_ptrs
// with their free functions, compiles a script, binds a native, runs it and prints what it
// got, so that the install test can compare the whole output.
#include <morvane_host.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

template <class T, void (*Free)(T*)> struct freer {
    void operator()(T* p) const { Free(p); }
};
using compile_result = std::unique_ptr<mvh_compile_result, freer<mvh_compile_result, mvh_compile_result_free>>;
using program = std::unique_ptr<mvh_program, freer<mvh_program, mvh_program_free>>;
using natives = std::unique_ptr<mvh_natives, freer<mvh_natives, mvh_natives_free>>;
using run_result = std::unique_ptr<mvh_run_result, freer<mvh_run_result, mvh_run_result_free>>;

int32_t twice(void*, mvh_native_call*, const mvh_value* arguments, int32_t, mvh_value* result) {
    result->type = MVH_INTEGER;
    result->integer = arguments[0].integer * 2;
    return 0;
}

} // namespace

int main() {
    const std::string text = "native twice takes integer n returns integer\n"
                             "function main takes integer n returns integer\n"
                             "    return twice(n) / (n - 3)\n"
                             "endfunction\n";
    mvh_script script{"host.mv", text.data(), text.size()};
    mvh_compile_result* raw_compiled = nullptr;
    const int32_t compiled_status = mvh_compile(&script, 1, nullptr, &raw_compiled);
    compile_result compiled(raw_compiled);
    std::printf("compile: %s\n", mvh_status_name(compiled_status));
    std::size_t length = 0;
    const std::uint8_t* container = mvh_compile_result_container(compiled.get(), &length);
    mvh_program* raw_program = nullptr;
    char reason[128];
    std::printf("load: %s\n", mvh_status_name(mvh_load(container, length, &raw_program, reason, sizeof reason)));
    program loaded(raw_program);
    compiled.reset();

    mvh_natives* raw_natives = nullptr;
    mvh_natives_create(0, &raw_natives);
    natives bound(raw_natives);
    const int32_t parameters[] = {MVH_INTEGER};
    mvh_natives_bind(bound.get(), "twice", parameters, 1, MVH_INTEGER, twice, nullptr);

    for (int32_t n : {5, 3}) {
        mvh_value argument{};
        argument.type = MVH_INTEGER;
        argument.integer = n;
        mvh_run_options options{};
        options.size = sizeof options;
        options.arguments = &argument;
        options.argument_count = 1;
        options.scripts = &script;
        options.script_count = 1;
        mvh_run_result* raw_ran = nullptr;
        const int32_t status = mvh_run(loaded.get(), bound.get(), &options, &raw_ran);
        run_result ran(raw_ran);
        if (status == MVH_OK)
            std::printf("main(%d) = %d\n", n, mvh_run_result_value(ran.get())->integer);
        else
            std::printf("main(%d): %s\n%s", n, mvh_status_name(status), mvh_run_result_error(ran.get())->rendered);
    }
    return 0;
}
