// Test-only: a pool of different calls for the tests that call the loaded library many times
// (from many threads, or ten thousand times in a row). It mixes clean programs, scripts with
// compile errors and refusals, a syntax error, an assembler failure, and generated scripts
// that are wrong in every way, each with mode 0 and mode 1.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host.hpp"
#include "tests/codegen/script_generator.hpp"

namespace morvane::testing {

struct pooled_call {
    std::vector<std::string> scripts;
    std::int32_t mode = 0;
};

inline std::vector<std::string> fixture_scripts(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> scripts(1);
    for (std::string line; std::getline(in, line);) {
        if (line == "#script")
            scripts.emplace_back();
        else
            scripts.back() += line + "\n";
    }
    return scripts;
}

inline std::vector<pooled_call> call_pool() {
    std::vector<std::vector<std::string>> calls;
    std::vector<std::filesystem::path> files;
    for (const char* dir : {MORVANE_CODEGEN_FIXTURES, MORVANE_SYMOPS_CASES})
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() == ".mv")
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files)
        calls.push_back(fixture_scripts(file));
    calls.push_back({"function f takes nothing returns nothing\n    call f(\nendfunction\n"}); // syntax error
    calls.push_back({"globals\n    integer array a\nendglobals\n"
                     "function f takes nothing returns integer\n    return a\nendfunction\n"}); // assembler failure
    calls.push_back({"", "\x01\x7f\xff", "native n takes nothing returns nothing\n"}); // unexpected bytes
    script_generator generator(20240611);
    for (int i = 0; i < 6; ++i)
        calls.push_back({generator.script(3, 6)});
    std::vector<pooled_call> pool;
    for (auto& scripts : calls)
        for (std::int32_t mode : {0, 1})
            pool.push_back({scripts, mode});
    return pool;
}

extern "C" inline std::uint8_t keep_container(void* userdata, const std::uint8_t* data, std::uint32_t length) {
    static_cast<std::optional<std::string>*>(userdata)->emplace(reinterpret_cast<const char*>(data), length);
    return 1;
}

// Calls the loaded library once; the container, or nothing when the call delivered none. Its
// messages go to the process's streams.
inline std::optional<std::string> run_pooled(const pooled_call& call) {
    std::vector<const char*> texts;
    for (const auto& script : call.scripts)
        texts.push_back(script.c_str());
    std::optional<std::string> container;
    shared_library().entry(static_cast<std::int32_t>(texts.size()), texts.data(), &container, call.mode,
                           &keep_container);
    return container;
}

} // namespace morvane::testing
