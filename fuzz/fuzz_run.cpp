// The interpreter on any bytes, an image or a whole container, with the built-in natives:
// whatever the bytes hold, the run ends within its step limit with a result or with an error
// that says what went wrong.
#include "fuzz_support.hpp"
#include "vm/interpreter.hpp"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    static const native_registry natives = vm_builtin_natives();
    vm_run_options options;
    options.limits.max_steps = 100'000; // a few milliseconds: many inputs a second
    options.output = [](std::string_view) {};
    vm_run_result result = vm_run_bytes(fuzz::as_text(data, size), natives, options);
    if (result.error) {
        fuzz::check(!result.error->message.empty(), "a failed run says why");
        fuzz::check(!vm_format_error(*result.error).empty(), "a failed run's error prints");
    }
    return 0;
}
