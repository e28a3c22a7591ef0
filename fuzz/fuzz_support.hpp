// What every harness shares: a sink that keeps whether anything was said (and whether the
// assembler reported a failure) and, when asked, everything it was told in order; and a check that stops the run loudly when a
// property fails, so that libFuzzer keeps the input that broke it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/diagnostics.hpp"

namespace morvane::fuzz {

class discarding_sink final : public diagnostic_sink {
public:
    void write(channel where, std::string_view text) override {
        ++writes;
        if (assembling && (text == "Error(s) during parsing\n" || text == "Failed to initialize\n"))
            assembler_failed = true;
        if (keep_transcript) {
            transcript += where == channel::out ? "out:" : "err:";
            transcript += text;
        }
    }
    void begin_script(std::size_t index) override {
        if (keep_transcript)
            transcript += "script " + std::to_string(index) + "\n";
    }
    void begin_assembly() override {
        assembling = true;
        if (keep_transcript)
            transcript += "assembly\n";
    }

    bool keep_transcript = false;
    std::string transcript;
    std::size_t writes = 0;
    bool assembling = false;
    bool assembler_failed = false;
};

[[noreturn]] inline void fail(const char* property, std::string_view detail = {}) {
    std::fprintf(stderr, "property failed: %s\n", property);
    if (!detail.empty())
        std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void check(bool holds, const char* property, std::string_view detail = {}) {
    if (!holds)
        fail(property, detail);
}

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace morvane::fuzz
