// The host API of libmorvane-host (include/morvane_host.h): compile through compile_scripts
// into a result object that owns the container and the diagnostics, load and run through the
// interpreter. Each exported function checks its arguments, then does its work inside one
// try block, so that no exception reaches the host and running out of memory is a status.
#include "morvane_host.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analyse.hpp"
#include "driver/compile_driver.hpp"
#include "driver/exception_state.hpp"
#include "formats/output_container.hpp"
#include "host/frame_lines.hpp"
#include "vm/interpreter.hpp"

#define MVH_EXPORT extern "C" __attribute__((visibility("default")))

struct mvh_interrupt {
    std::atomic<bool> raised{false};
};

namespace morvane::host {
namespace {

// Thrown from inside the compile when the host stops it; caught by mvh_compile, below every
// object of the compile, which unwinds as it does for a failed allocation.
struct stopped_by_host {};

// A diagnostic with the texts its C view points into.
struct stored_diagnostic {
    diagnostic value;
    std::string code_name;
    std::string script_name;
    std::string rendered;
    std::vector<const char*> continuation;
    std::string related_text;
    mvh_diagnostic view{};
};

mvh_span span_of(const source_span& span) {
    return {{span.first.line, span.first.column}, {span.last.line, span.last.column}};
}

} // namespace
} // namespace morvane::host

struct mvh_compile_result {
    int32_t status = MVH_OK;
    std::string reason;
    std::string container;
    bool has_container = false;
    std::vector<std::unique_ptr<morvane::host::stored_diagnostic>> diagnostics;
    morvane::warning_options warnings; // as the options ask, for the call
};

struct mvh_program {
    morvane::vm_program program;
};

struct mvh_natives {
    morvane::native_registry registry;
};

struct mvh_native_call {
    morvane::native_call& call;
    std::string failure;
    bool failed = false;
};

struct mvh_run_result {
    mvh_value value{};
    std::string value_text;
    bool has_error = false;
    mvh_runtime_error error{};
    std::vector<mvh_frame> frames;
    // The texts that the error and its frames point into; a deque-like list of owned strings, so
    // that none moves when another is added.
    std::vector<std::unique_ptr<std::string>> texts;
    std::uint64_t steps = 0;

    const char* keep(std::string text) {
        texts.push_back(std::make_unique<std::string>(std::move(text)));
        return texts.back()->c_str();
    }
};

namespace morvane::host {
namespace {

// Collects one compile's diagnostics into its result and tells the host's callback of each.
class result_sink final : public diagnostic_sink {
public:
    result_sink(mvh_compile_result& result, const std::vector<std::string>& names, const mvh_compile_options& options)
        : result_(result), names_(names), options_(options) {}

    void write(channel where, std::string_view text) override {
        (void)where;
        // Only the scanner's own failure is written as bare text: the system refused its buffer.
        if (text.find("out of dynamic memory") != std::string_view::npos) {
            out_of_memory = true;
            return;
        }
        diagnostic d = make_diagnostic(diagnostic_code::internal_error, diagnostic_origin::call, 0, {}, 0,
                                       std::string(text.substr(0, text.find_last_not_of('\n') + 1)));
        report(d);
    }

    void report(const diagnostic& d) override {
        auto stored = std::make_unique<stored_diagnostic>();
        stored->value = d;
        stored_diagnostic& s = *stored;
        const bool about_script = d.origin == diagnostic_origin::script && d.script < names_.size();
        s.code_name = std::string(kind_of(d.code).name);
        s.script_name = about_script ? names_[d.script] : std::string();
        s.rendered = render_text(d);
        for (const std::string& line : s.value.continuation)
            s.continuation.push_back(line.c_str());
        s.view.severity = d.level == severity::error ? MVH_ERROR : d.level == severity::warning ? MVH_WARNING : MVH_NOTE;
        s.view.code = static_cast<int32_t>(d.code);
        s.view.code_name = s.code_name.c_str();
        s.view.script = about_script ? static_cast<int32_t>(d.script) : -1;
        s.view.script_name = s.script_name.c_str();
        s.view.span = about_script ? span_of(d.span) : mvh_span{};
        s.view.text = s.value.message.c_str();
        s.view.rendered = s.rendered.c_str();
        s.view.continuation_count = static_cast<int32_t>(s.continuation.size());
        s.view.continuation = s.continuation.empty() ? nullptr : s.continuation.data();
        if (d.related) {
            s.related_text = d.related->message;
            s.view.has_related = 1;
            s.view.related_script = static_cast<int32_t>(d.related->script);
            s.view.related_span = span_of(d.related->span);
            s.view.related_text = s.related_text.c_str();
        } else {
            s.view.related_script = -1;
            s.view.related_text = "";
        }
        if (d.level == severity::error)
            errors = true;
        result_.diagnostics.push_back(std::move(stored));
        const mvh_diagnostic& view = result_.diagnostics.back()->view;
        if (options_.on_diagnostic != nullptr && options_.on_diagnostic(options_.userdata, &view) != 0)
            stop("the diagnostic callback asked to stop");
        poll();
    }

    void poll() {
        if (options_.interrupt != nullptr && options_.interrupt->raised.load(std::memory_order_relaxed))
            stop("the interrupt was raised");
    }

    [[noreturn]] void stop(const char* why) {
        result_.reason = why;
        throw stopped_by_host{};
    }

    bool errors = false;
    bool out_of_memory = false;

private:
    mvh_compile_result& result_;
    const std::vector<std::string>& names_;
    const mvh_compile_options& options_;
};

bool valid_script(const mvh_script& script) { return script.text != nullptr || script.length == 0; }

int32_t compile(const mvh_script* scripts, int32_t count, const mvh_compile_options& options,
                mvh_compile_result& result) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back(scripts[i].name != nullptr ? std::string(scripts[i].name) : "script " + std::to_string(i + 1));
    result_sink sink(result, names, options);
    try {
        compile_scripts(
            static_cast<std::size_t>(count),
            [&](std::size_t i) {
                sink.poll();
                return std::string_view(scripts[i].length == 0 ? "" : scripts[i].text, scripts[i].length);
            },
            options.mode == 1 ? 1 : 0, sink, [&](std::string_view container) {
                result.container.assign(container);
                result.has_container = true;
                return true;
            });
    } catch (const stopped_by_host&) {
        result.container.clear();
        result.has_container = false;
        return MVH_STOPPED;
    }
    if (sink.out_of_memory)
        return MVH_OUT_OF_MEMORY;
    if (options.warning_count > 0) {
        std::vector<morvane::script_text> analysed;
        for (int32_t i = 0; i < count; ++i)
            analysed.push_back({std::string_view(scripts[i].length == 0 ? "" : scripts[i].text, scripts[i].length),
                                i < options.system_scripts});
        try {
            for (const diagnostic& w : analyse(analysed, result.warnings))
                sink.report(w);
        } catch (const stopped_by_host&) {
            result.container.clear();
            result.has_container = false;
            return MVH_STOPPED;
        }
        // A warning made an error fails the scripts as an error of the compile does.
        if (sink.errors) {
            result.container.clear();
            result.has_container = false;
        }
    }
    if (!result.has_container)
        return MVH_COMPILE_ERRORS;
    if (container_image_length(result.container) == 0)
        return MVH_ASSEMBLER_FAILED;
    return MVH_OK;
}

vm_value value_of(const mvh_value& value) {
    const std::string_view text(value.length == 0 ? "" : value.text, value.length);
    switch (value.type) {
    case MVH_NULL: return vm_value::null();
    case MVH_CODE: return vm_value::code(std::string(text));
    case MVH_INTEGER: return vm_value::integer(value.integer);
    case MVH_REAL: return vm_value::real(value.real);
    case MVH_STRING: return vm_value::string(std::string(text));
    case MVH_HANDLE: return vm_value::handle(value.handle);
    case MVH_BOOLEAN: return vm_value::boolean(value.boolean != 0);
    default: return vm_value::nothing();
    }
}

// The C view of `value`; its text points into `value`, which must outlive the view.
mvh_value view_of(const vm_value& value) {
    mvh_value view{};
    view.type = static_cast<int32_t>(value.type());
    switch (value.type()) {
    case vm_type::integer: view.integer = value.as_integer(); break;
    case vm_type::real: view.real = value.as_real(); break;
    case vm_type::boolean: view.boolean = value.as_boolean() ? 1 : 0; break;
    case vm_type::handle: view.handle = value.as_handle(); break;
    case vm_type::string:
    case vm_type::code:
        view.text = value.text().empty() ? nullptr : value.text().data();
        view.length = value.text().size();
        break;
    default: break;
    }
    return view;
}

bool value_type(int32_t type, bool result) {
    return (type >= MVH_CODE && type <= MVH_BOOLEAN) || (result && type == MVH_NOTHING);
}

bool valid_value(const mvh_value& value) {
    return value.type >= MVH_NULL && value.type <= MVH_BOOLEAN && (value.text != nullptr || value.length == 0);
}

void fill_error(mvh_run_result& out, const vm_program& program, const vm_error& error, const mvh_run_options& options) {
    std::vector<named_text> scripts;
    for (int32_t i = 0; i < options.script_count; ++i) {
        const mvh_script& s = options.scripts[i];
        scripts.push_back({s.name != nullptr ? std::string(s.name) : "script " + std::to_string(i + 1),
                           std::string_view(s.length == 0 ? "" : s.text, s.length)});
    }
    std::string rendered = vm_format_error(error);
    // A run of frames at the same line (a recursion) is one line of the text, with its count.
    std::string last_line;
    std::size_t repeats = 0;
    const auto flush_line = [&] {
        if (repeats > 0)
            rendered += last_line + (repeats > 1 ? " (" + std::to_string(repeats) + " calls)\n" : "\n");
        repeats = 0;
    };
    // Deep recursions repeat the same few places: each is looked up in the scripts once.
    std::map<std::pair<std::uint32_t, std::uint32_t>, frame_line> placed_at;
    for (const vm_frame& frame : error.frames) {
        mvh_frame view{};
        const bool in_function = frame.function < program.functions.size();
        const vm_function* function = in_function ? &program.functions[frame.function] : nullptr;
        const std::string statement = function != nullptr && frame.statement < function->statements.size()
                                          ? function->statements[frame.statement].source
                                          : std::string();
        view.function = out.keep(function != nullptr ? function->name : std::string());
        view.statement = out.keep(statement);
        view.script = -1;
        view.script_name = "";
        if (function != nullptr) {
            const auto key = std::make_pair(frame.function, frame.statement);
            auto known = placed_at.find(key);
            if (known == placed_at.end())
                known = placed_at.emplace(key, locate_frame(scripts, *function, frame.statement)).first;
            const frame_line placed = known->second;
            if (placed.line != 0) {
                view.script = static_cast<int32_t>(placed.script);
                view.script_name = out.keep(scripts[placed.script].name);
                view.line = placed.line;
                std::string line = "  at " + scripts[placed.script].name + ":" + std::to_string(placed.line) +
                                   " in function " + function->name;
                if (line != last_line) {
                    flush_line();
                    last_line = std::move(line);
                }
                ++repeats;
            }
        }
        out.frames.push_back(view);
    }
    flush_line();
    out.has_error = true;
    mvh_runtime_error& e = out.error;
    e.fault = out.keep(std::string(vm_fault_name(error.fault)));
    e.message = out.keep(error.message);
    e.where = out.keep(error.where);
    e.statement = out.keep(error.statement);
    e.script = out.frames.empty() ? -1 : out.frames[0].script;
    e.script_name = out.frames.empty() ? "" : out.frames[0].script_name;
    e.line = out.frames.empty() ? 0 : out.frames[0].line;
    e.frame_count = static_cast<int32_t>(out.frames.size());
    e.frames = out.frames.empty() ? nullptr : out.frames.data();
    e.rendered = out.keep(std::move(rendered));
}

int32_t run(const vm_program& program, const native_registry& natives, const mvh_run_options& options,
            mvh_run_result& out) {
    vm_run_options run_options;
    if (options.entry != nullptr)
        run_options.entry = options.entry;
    for (int32_t i = 0; i < options.argument_count; ++i)
        run_options.arguments.push_back(value_of(options.arguments[i]));
    if (options.max_steps != 0)
        run_options.limits.max_steps = options.max_steps;
    if (options.max_call_depth != 0)
        run_options.limits.max_call_depth = options.max_call_depth;
    if (options.max_memory != 0)
        run_options.limits.max_memory = options.max_memory;
    if (options.interrupt != nullptr)
        run_options.interrupt = &options.interrupt->raised;
    if (options.output != nullptr)
        run_options.output = [&options](std::string_view text) {
            options.output(options.output_userdata, text.data(), text.size());
        };
    else
        run_options.output = [](std::string_view) {};
    const vm_run_result result = vm_run(program, natives, run_options);
    out.steps = result.steps;
    if (result.error && result.error->fault == vm_fault::out_of_memory)
        return MVH_OUT_OF_MEMORY;
    if (result.error) {
        fill_error(out, program, *result.error, options);
        return result.error->fault == vm_fault::interrupted ? MVH_STOPPED : MVH_RUNTIME_ERROR;
    }
    out.value_text = std::string(result.result.text());
    out.value = view_of(result.result);
    if (out.value.text != nullptr)
        out.value.text = out.value_text.c_str();
    return MVH_OK;
}

native_function host_native(mvh_native_fn function, void* userdata) {
    return [function, userdata](native_call& call) -> vm_value {
        std::vector<mvh_value> arguments;
        for (const vm_value& argument : call.arguments())
            arguments.push_back(view_of(argument));
        mvh_native_call context{call, {}, false};
        mvh_value result{};
        const int32_t failed = function(userdata, &context, arguments.empty() ? nullptr : arguments.data(),
                                        static_cast<int32_t>(arguments.size()), &result);
        if (failed != 0 || context.failed) {
            call.fail(context.failed ? context.failure : "failed");
            return vm_value::nothing();
        }
        if (result.type == MVH_NOTHING || !valid_value(result))
            return vm_value::nothing();
        return value_of(result);
    };
}

} // namespace
} // namespace morvane::host

using namespace morvane;
using namespace morvane::host;

MVH_EXPORT const char* mvh_status_name(int32_t status) {
    switch (status) {
    case MVH_OK: return "ok";
    case MVH_COMPILE_ERRORS: return "compile errors";
    case MVH_ASSEMBLER_FAILED: return "assembler failed";
    case MVH_BAD_ARGUMENTS: return "bad arguments";
    case MVH_OUT_OF_MEMORY: return "out of memory";
    case MVH_STOPPED: return "stopped by the host";
    case MVH_INVALID_IMAGE: return "invalid image";
    case MVH_RUNTIME_ERROR: return "runtime error";
    default: return "unknown status";
    }
}

MVH_EXPORT mvh_interrupt* mvh_interrupt_create(void) { return new (std::nothrow) mvh_interrupt; }
MVH_EXPORT void mvh_interrupt_raise(mvh_interrupt* interrupt) {
    if (interrupt != nullptr)
        interrupt->raised.store(true, std::memory_order_relaxed);
}
MVH_EXPORT void mvh_interrupt_clear(mvh_interrupt* interrupt) {
    if (interrupt != nullptr)
        interrupt->raised.store(false, std::memory_order_relaxed);
}
MVH_EXPORT void mvh_interrupt_free(mvh_interrupt* interrupt) { delete interrupt; }

// A forced unwind is no C++ object: the handler that lets it go on binds its reference to
// nothing, which the undefined-behaviour checker would report.
MVH_EXPORT __attribute__((no_sanitize("null"))) int32_t mvh_compile(const mvh_script* scripts, int32_t count, const mvh_compile_options* options,
                               mvh_compile_result** result) {
    if (result == nullptr)
        return MVH_BAD_ARGUMENTS;
    *result = nullptr;
    auto made = std::unique_ptr<mvh_compile_result>(new (std::nothrow) mvh_compile_result);
    if (!made)
        return MVH_OUT_OF_MEMORY;
    const auto refuse = [&](const char* reason) {
        made->status = MVH_BAD_ARGUMENTS;
        made->reason = reason;
        *result = made.release();
        return MVH_BAD_ARGUMENTS;
    };
    mvh_compile_options defaults{};
    defaults.size = sizeof defaults;
    if (options == nullptr)
        options = &defaults;
    try {
        if (options->size != sizeof(mvh_compile_options))
            return refuse("the options' size field is not sizeof(mvh_compile_options)");
        if (count < 0)
            return refuse("the count of scripts is negative");
        if (scripts == nullptr && count > 0)
            return refuse("the scripts are a null pointer");
        for (int32_t i = 0; i < count; ++i)
            if (!valid_script(scripts[i]))
                return refuse("a script's text is a null pointer with a length other than 0");
        if (options->warning_count < 0 || (options->warnings == nullptr && options->warning_count > 0))
            return refuse("the warnings are a null pointer or their count is negative");
        if (options->system_scripts < 0 || options->system_scripts > count)
            return refuse("the count of system scripts is not between 0 and the count of scripts");
        for (int32_t i = 0; i < options->warning_count; ++i) {
            std::string why;
            if (options->warnings[i] == nullptr)
                return refuse("a warning's name is a null pointer");
            if (!made->warnings.apply(options->warnings[i], why)) {
                made->reason = why;
                made->status = MVH_BAD_ARGUMENTS;
                *result = made.release();
                return MVH_BAD_ARGUMENTS;
            }
        }
        if (!prepare_exception_state())
            return MVH_OUT_OF_MEMORY;
        made->status = compile(scripts, count, *options, *made);
    } catch (abi::__forced_unwind&) {
        throw; // the host's thread ends inside its callback, as the host meant
    } catch (const std::bad_alloc&) {
        return MVH_OUT_OF_MEMORY;
    } catch (...) {
        return MVH_OUT_OF_MEMORY; // compile_scripts throws nothing else: its faults are diagnostics
    }
    if (made->status == MVH_OUT_OF_MEMORY)
        return MVH_OUT_OF_MEMORY;
    *result = made.release();
    return (*result)->status;
}

MVH_EXPORT int32_t mvh_compile_result_status(const mvh_compile_result* result) {
    return result != nullptr ? result->status : MVH_BAD_ARGUMENTS;
}
MVH_EXPORT const char* mvh_compile_result_reason(const mvh_compile_result* result) {
    return result != nullptr ? result->reason.c_str() : "";
}
MVH_EXPORT const uint8_t* mvh_compile_result_container(const mvh_compile_result* result, size_t* length) {
    const bool has = result != nullptr && result->has_container;
    if (length != nullptr)
        *length = has ? result->container.size() : 0;
    return has ? reinterpret_cast<const uint8_t*>(result->container.data()) : nullptr;
}
MVH_EXPORT int32_t mvh_compile_result_diagnostic_count(const mvh_compile_result* result) {
    return result != nullptr ? static_cast<int32_t>(result->diagnostics.size()) : 0;
}
MVH_EXPORT const mvh_diagnostic* mvh_compile_result_diagnostic(const mvh_compile_result* result, int32_t index) {
    if (result == nullptr || index < 0 || static_cast<std::size_t>(index) >= result->diagnostics.size())
        return nullptr;
    return &result->diagnostics[static_cast<std::size_t>(index)]->view;
}
MVH_EXPORT void mvh_compile_result_free(mvh_compile_result* result) { delete result; }

MVH_EXPORT int32_t mvh_load(const void* bytes, size_t length, mvh_program** program, char* reason, size_t reason_size) {
    const auto say = [&](std::string_view text) {
        if (reason != nullptr && reason_size > 0) {
            const std::size_t n = std::min(text.size(), reason_size - 1);
            std::memcpy(reason, text.data(), n);
            reason[n] = '\0';
        }
    };
    say("");
    if (program != nullptr)
        *program = nullptr;
    if (program == nullptr || (bytes == nullptr && length > 0)) {
        say("a null pointer");
        return MVH_BAD_ARGUMENTS;
    }
    try {
        vm_load_result loaded = vm_load(std::string_view(length == 0 ? "" : static_cast<const char*>(bytes), length));
        if (!loaded.program) {
            say(loaded.error);
            return MVH_INVALID_IMAGE;
        }
        *program = new mvh_program{std::move(*loaded.program)};
    } catch (const std::bad_alloc&) {
        say("out of memory");
        return MVH_OUT_OF_MEMORY;
    }
    return MVH_OK;
}
MVH_EXPORT int32_t mvh_program_native_count(const mvh_program* program) {
    return program != nullptr ? static_cast<int32_t>(program->program.native_names.size()) : 0;
}
MVH_EXPORT const char* mvh_program_native_name(const mvh_program* program, int32_t index) {
    if (program == nullptr || index < 0 || static_cast<std::size_t>(index) >= program->program.native_names.size())
        return nullptr;
    return program->program.native_names[static_cast<std::size_t>(index)].c_str();
}
MVH_EXPORT int32_t mvh_program_function_parameters(const mvh_program* program, const char* name) {
    if (program == nullptr || name == nullptr)
        return -1;
    const vm_function* function = program->program.find_function(name);
    return function != nullptr ? static_cast<int32_t>(function->parameters) : -1;
}
MVH_EXPORT void mvh_program_free(mvh_program* program) { delete program; }

MVH_EXPORT void mvh_native_fail(mvh_native_call* call, const char* message) {
    if (call == nullptr || call->failed)
        return;
    try {
        call->failure = message != nullptr ? message : "failed";
        call->failed = true;
    } catch (const std::bad_alloc&) {
        call->failed = true; // the run's own message then says that memory ran out
    }
}
MVH_EXPORT void mvh_native_write(mvh_native_call* call, const char* data, size_t length) {
    if (call == nullptr || (data == nullptr && length > 0))
        return;
    call->call.write(std::string_view(length == 0 ? "" : data, length));
}

MVH_EXPORT int32_t mvh_natives_create(int32_t with_builtins, mvh_natives** natives) {
    if (natives == nullptr)
        return MVH_BAD_ARGUMENTS;
    *natives = nullptr;
    try {
        auto made = std::make_unique<mvh_natives>();
        if (with_builtins != 0)
            made->registry = vm_builtin_natives();
        *natives = made.release();
    } catch (const std::bad_alloc&) {
        return MVH_OUT_OF_MEMORY;
    }
    return MVH_OK;
}
MVH_EXPORT int32_t mvh_natives_bind(mvh_natives* natives, const char* name, const int32_t* parameter_types,
                                    int32_t parameter_count, int32_t result_type, mvh_native_fn function,
                                    void* userdata) {
    if (natives == nullptr || name == nullptr || *name == '\0' || function == nullptr || parameter_count < 0 ||
        (parameter_types == nullptr && parameter_count > 0) || !value_type(result_type, true))
        return MVH_BAD_ARGUMENTS;
    for (int32_t i = 0; i < parameter_count; ++i)
        if (!value_type(parameter_types[i], false))
            return MVH_BAD_ARGUMENTS;
    try {
        std::vector<native_parameter> parameters;
        for (int32_t i = 0; i < parameter_count; ++i)
            parameters.push_back({static_cast<vm_type>(parameter_types[i]), "p" + std::to_string(i + 1)});
        natives->registry.bind(name, std::move(parameters), static_cast<vm_type>(result_type),
                               host_native(function, userdata));
    } catch (const std::bad_alloc&) {
        return MVH_OUT_OF_MEMORY;
    }
    return MVH_OK;
}
MVH_EXPORT int32_t mvh_natives_has(const mvh_natives* natives, const char* name) {
    return natives != nullptr && name != nullptr && natives->registry.find(name) != nullptr ? 1 : 0;
}
MVH_EXPORT void mvh_natives_free(mvh_natives* natives) { delete natives; }

MVH_EXPORT int32_t mvh_program_unbound_native(const mvh_program* program, const mvh_natives* natives, int32_t from) {
    if (program == nullptr || from < 0)
        return -1;
    const vm_program& p = program->program;
    for (std::size_t i = static_cast<std::size_t>(from); i < p.native_names.size(); ++i) {
        const std::string& name = p.native_names[i];
        auto declared = p.declared_natives.find(name);
        const native_binding* binding =
            natives == nullptr ? nullptr
            : declared != p.declared_natives.end()
                ? natives->registry.find(name, declared->second.parameters, declared->second.result)
                : natives->registry.find(name);
        bool fits = binding != nullptr;
        if (fits && declared != p.declared_natives.end()) {
            fits = binding->result == declared->second.result &&
                   binding->parameters.size() == declared->second.parameters.size();
            for (std::size_t k = 0; fits && k < binding->parameters.size(); ++k)
                fits = binding->parameters[k].type == declared->second.parameters[k];
        }
        if (!fits)
            return static_cast<int32_t>(i);
    }
    return -1;
}

MVH_EXPORT int32_t mvh_locate_native(const mvh_script* scripts, int32_t count, const char* name, int32_t* script,
                                     uint32_t* line, uint32_t* column) {
    if (name == nullptr || count < 0 || (scripts == nullptr && count > 0))
        return 0;
    try {
        std::vector<named_text> texts;
        for (int32_t i = 0; i < count; ++i) {
            if (!valid_script(scripts[i]))
                return 0;
            texts.push_back({{}, std::string_view(scripts[i].length == 0 ? "" : scripts[i].text, scripts[i].length)});
        }
        const frame_line found = locate_native(texts, name);
        if (found.line == 0)
            return 0;
        if (script != nullptr)
            *script = static_cast<int32_t>(found.script);
        if (line != nullptr)
            *line = found.line;
        if (column != nullptr)
            *column = found.column;
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

MVH_EXPORT int32_t mvh_run(const mvh_program* program, const mvh_natives* natives, const mvh_run_options* options,
                           mvh_run_result** result) {
    if (result == nullptr || program == nullptr)
        return MVH_BAD_ARGUMENTS;
    *result = nullptr;
    mvh_run_options defaults{};
    defaults.size = sizeof defaults;
    if (options == nullptr)
        options = &defaults;
    if (options->size != sizeof(mvh_run_options) || options->argument_count < 0 ||
        (options->arguments == nullptr && options->argument_count > 0) || options->script_count < 0 ||
        (options->scripts == nullptr && options->script_count > 0))
        return MVH_BAD_ARGUMENTS;
    for (int32_t i = 0; i < options->argument_count; ++i)
        if (!valid_value(options->arguments[i]))
            return MVH_BAD_ARGUMENTS;
    for (int32_t i = 0; i < options->script_count; ++i)
        if (!valid_script(options->scripts[i]))
            return MVH_BAD_ARGUMENTS;
    try {
        static const native_registry none;
        auto made = std::make_unique<mvh_run_result>();
        const int32_t status = run(program->program, natives != nullptr ? natives->registry : none, *options, *made);
        if (status == MVH_OUT_OF_MEMORY)
            return status;
        *result = made.release();
        return status;
    } catch (const std::bad_alloc&) {
        return MVH_OUT_OF_MEMORY;
    }
}
MVH_EXPORT const mvh_value* mvh_run_result_value(const mvh_run_result* result) {
    return result != nullptr ? &result->value : nullptr;
}
MVH_EXPORT const mvh_runtime_error* mvh_run_result_error(const mvh_run_result* result) {
    return result != nullptr && result->has_error ? &result->error : nullptr;
}
MVH_EXPORT uint64_t mvh_run_result_steps(const mvh_run_result* result) { return result != nullptr ? result->steps : 0; }
MVH_EXPORT void mvh_run_result_free(mvh_run_result* result) { delete result; }
