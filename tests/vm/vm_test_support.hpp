// Test-only: compiling scripts with the library's compile function, assembling hand-written
// assembly text, and running either with the interpreter while capturing what it prints.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "assembler/assembler.hpp"
#include "driver/compile_driver.hpp"
#include "support/diagnostics.hpp"
#include "vm/interpreter.hpp"

namespace morvane::testing {

struct ran {
    vm_run_result result;
    std::string output; // what the natives printed

    // The formatted error, or "" after a successful run.
    std::string error() const { return result.error ? vm_format_error(*result.error) : std::string(); }
};

// The container of `scripts`, compiled in order; empty (with a test failure) when they do not
// compile. The library's messages go to `messages` when given, else they fail the test.
inline std::string compile_container(const std::vector<std::string>& scripts, std::string* messages = nullptr) {
    capture_sink sink;
    std::vector<std::string_view> views(scripts.begin(), scripts.end());
    std::string container;
    compile_scripts(views, 0, sink, [&](std::string_view bytes) {
        container.assign(bytes);
        return true;
    });
    std::string printed = sink.out() + sink.err();
    if (messages != nullptr)
        *messages = printed;
    else
        EXPECT_EQ(printed, "") << "compiling:\n" << scripts.back();
    EXPECT_FALSE(container.empty()) << "no container for:\n" << scripts.back() << "\n" << printed;
    return container;
}

inline ran run_bytes(std::string_view bytes, vm_run_options options = {},
                     const native_registry& natives = vm_builtin_natives()) {
    ran outcome;
    std::string output;
    options.output = [&output](std::string_view text) { output += text; };
    outcome.result = vm_run_bytes(bytes, natives, options);
    outcome.output = std::move(output);
    return outcome;
}

inline ran run_scripts(const std::vector<std::string>& scripts, vm_run_options options = {},
                       const native_registry& natives = vm_builtin_natives()) {
    return run_bytes(compile_container(scripts), std::move(options), natives);
}

inline ran run_script(const std::string& script, vm_run_options options = {},
                      const native_registry& natives = vm_builtin_natives()) {
    return run_scripts({script}, std::move(options), natives);
}

// The image of hand-written assembly text, which must assemble.
inline std::string assemble_text(std::string_view text) {
    capture_sink sink;
    std::string image;
    asm_assemble(text, &image, sink);
    EXPECT_TRUE(sink.empty()) << text << "\n" << sink.out() << sink.err();
    return image;
}

inline ran run_assembly(std::string_view text, vm_run_options options = {},
                        const native_registry& natives = vm_builtin_natives()) {
    return run_bytes(assemble_text(text), std::move(options), natives);
}

} // namespace morvane::testing
