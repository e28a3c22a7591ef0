// The call's threads change nothing: with the parse on a thread of its own, every call gives
// the same messages, in the same order and between the same script markers, and the same
// container as on the caller's thread alone. The thresholds are lowered so that small scripts
// take the threaded path too.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "driver/compile_driver.hpp"
#include "tests/codegen/script_generator.hpp"
#include "tests/support/golden_files.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

class recording_sink final : public diagnostic_sink {
public:
    void write(channel where, std::string_view text) override {
        events.push_back((where == channel::out ? "out: " : "err: ") + std::string(text));
    }
    void begin_script(std::size_t index) override { events.push_back("script " + std::to_string(index)); }
    void begin_assembly() override { events.push_back("assembly"); }

    std::vector<std::string> events;
};

struct recorded_call {
    std::vector<std::string> events;
    std::string container;
    bool offered = false;
};

recorded_call run(const std::vector<std::string>& scripts, std::int32_t mode, const compile_threads& threads) {
    std::vector<std::string_view> views(scripts.begin(), scripts.end());
    recording_sink sink;
    recorded_call call;
    compile_scripts(
        views, mode, sink,
        [&](std::string_view container) {
            call.container = std::string(container);
            call.offered = true;
            return true;
        },
        threads);
    call.events = std::move(sink.events);
    return call;
}

const compile_threads one_thread{std::numeric_limits<std::size_t>::max()};
const compile_threads parse_ahead_always{0};

// Runs the scripts both ways and compares; returns the one-thread result for further checks.
recorded_call expect_same_both_ways(const std::vector<std::string>& scripts, std::int32_t mode = 0) {
    recorded_call plain = run(scripts, mode, one_thread);
    recorded_call ahead = run(scripts, mode, parse_ahead_always);
    EXPECT_EQ(plain.events, ahead.events);
    EXPECT_EQ(plain.offered, ahead.offered);
    EXPECT_TRUE(plain.container == ahead.container) << "containers differ";
    return plain;
}

// `count` functions, each calling the one before: many batches of declarations.
std::string chain_of_functions(int count) {
    std::string text = "globals\ninteger total = 0\nendglobals\n";
    for (int i = 0; i < count; ++i) {
        text += "function f" + std::to_string(i) + " takes integer x returns integer\n";
        text += "    local integer y = x * 2 + " + std::to_string(i) + "\n";
        text += "    if y > 10 then\n        set total = total + y\n    endif\n";
        if (i > 0)
            text += "    return f" + std::to_string(i - 1) + "(y - 1)\n";
        else
            text += "    return y\n";
        text += "endfunction\n";
    }
    return text;
}

TEST(threads, every_fixture_compiles_the_same_with_the_parse_on_its_own_thread) {
    std::vector<std::string> all;
    for (const char* folder : {MORVANE_CODEGEN_FIXTURES, MORVANE_SYMOPS_CASES}) {
        for (const std::string& name : testing::golden_cases(folder, ".mv")) {
            SCOPED_TRACE(name);
            std::string text = testing::read_golden(fs::path(folder) / (name + ".mv"));
            expect_same_both_ways({text});
            all.push_back(std::move(text));
        }
    }
    ASSERT_GT(all.size(), 20u);
    expect_same_both_ways(all, 0);
    expect_same_both_ways(all, 1);
}

TEST(threads, long_scripts_give_the_same_container) {
    const std::string first = chain_of_functions(3000);
    const recorded_call plain = expect_same_both_ways({first});
    EXPECT_TRUE(plain.offered);
    EXPECT_GT(plain.container.size(), 1000000u);
    std::string second = "function last takes nothing returns integer\n    return f2999(1)\nendfunction\n";
    expect_same_both_ways({first, second, first.substr(0, first.size() / 2)}, 0);
    expect_same_both_ways({first, second}, 1);
}

TEST(threads, messages_keep_their_order_and_their_script) {
    const std::string many = chain_of_functions(2000);
    const std::vector<std::string> cases = {
        // a syntax error far into a script: only the parser's message, after held-back refusals
        many + "globals\ninteger total\nendglobals\n" + chain_of_functions(5) + "function broken takes\n" + many,
        // unexpected characters in a script that parses: the lexer's messages, then the refusals
        many + "globals\ninteger total\nendglobals\n@\n" + many.substr(0, many.size() / 3) + "\n#\n",
        // the parser stack exhausted
        many + "globals\ninteger deep = " + std::string(190, '(') + "1" + std::string(190, ')') + "\nendglobals\n",
        // a compile error at the end of a long script
        many + "function late takes nothing returns nothing\n    call missing()\nendfunction\n",
    };
    for (const std::string& script : cases) {
        const recorded_call plain = expect_same_both_ways({"native n takes nothing returns nothing\n", script});
        EXPECT_FALSE(plain.offered);
        EXPECT_GT(plain.events.size(), 2u);
    }
}

TEST(threads, faulty_generated_scripts_give_the_same_error_lists) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        testing::script_generator generator(seed);
        const recorded_call plain = expect_same_both_ways({generator.script(150, 5)});
        EXPECT_FALSE(plain.events.empty());
    }
}

} // namespace
} // namespace morvane
