// The call's threads change nothing: with the parse, the assembler or the container's second
// half (or all three) on a thread of its own, every call gives the same messages, in the same order and between the same script
// markers, and the same container as on the caller's thread alone. The thresholds are lowered
// so that small scripts take the threaded paths too, and the assembler is handed the text
// after every declaration.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/assembler.hpp"
#include "driver/compile_driver.hpp"
#include "formats/output_container.hpp"
#include "tests/codegen/compile_support.hpp"
#include "tests/codegen/script_generator.hpp"
#include "tests/support/golden_files.hpp"

namespace morvane {

namespace {
// Where the last call on this thread took its image from, as the driver of this test build
// tells (MORVANE_DRIVER_PROBES).
thread_local bool last_assembled_ahead = false;
} // namespace

void probe_assembled_ahead(bool ahead) { last_assembled_ahead = ahead; }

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
    bool assembled_ahead = false;
};

recorded_call run(const std::vector<std::string>& scripts, std::int32_t mode, compile_threads threads) {
    std::vector<std::string_view> views(scripts.begin(), scripts.end());
    recording_sink sink;
    recorded_call call;
    last_assembled_ahead = false;
    compile_scripts(
        views, mode, sink,
        [&](std::string_view container) {
            call.container = std::string(container);
            call.offered = true;
            return true;
        },
        threads);
    call.events = std::move(sink.events);
    call.assembled_ahead = last_assembled_ahead;
    return call;
}

constexpr std::size_t never = std::numeric_limits<std::size_t>::max();
constexpr std::size_t longest_piece = compile_threads{}.longest_assembly_piece;
const compile_threads one_thread{never, never, never, longest_piece, never};
const compile_threads threaded[] = {
    {0, 0, 1, longest_piece, 0},       // all three, with a piece after every declaration
    {0, never, never, longest_piece, never},   // the parse alone
    {never, 0, 4096, longest_piece, never},    // the assembler alone, in pieces of some lines
    {never, 0, 1, 1 << 20, never},             // the assembler, until a piece is too long to copy
    {never, never, never, longest_piece, 0},   // the container alone, in two halves at once
};

// Runs the scripts on one thread and on each threaded way and compares; returns the one-thread
// result for further checks. `ahead`, when given, receives for each threaded way whether its
// image came from the assembler's thread.
recorded_call expect_same_both_ways(const std::vector<std::string>& scripts, std::int32_t mode = 0,
                                    std::vector<bool>* ahead = nullptr) {
    recorded_call plain = run(scripts, mode, one_thread);
    EXPECT_FALSE(plain.assembled_ahead);
    for (const compile_threads& threads : threaded) {
        SCOPED_TRACE(std::to_string(threads.parse_ahead_from) + " " + std::to_string(threads.assemble_ahead_from) + " " +
                     std::to_string(threads.write_beside_from));
        recorded_call threaded_call = run(scripts, mode, threads);
        EXPECT_EQ(plain.events, threaded_call.events);
        EXPECT_EQ(plain.offered, threaded_call.offered);
        EXPECT_TRUE(plain.container == threaded_call.container) << "containers differ";
        if (ahead != nullptr)
            ahead->push_back(threaded_call.assembled_ahead);
    }
    return plain;
}

// The image a call offered in its container, against the one its whole assembly text gives.
void expect_image_of_whole_text(const recorded_call& call, const std::string& whole_text) {
    ASSERT_TRUE(call.offered);
    std::string error;
    const auto contents = read_container(call.container, error);
    ASSERT_TRUE(contents) << error;
    capture_sink sink;
    std::string image;
    asm_assemble(whole_text, &image, sink);
    EXPECT_TRUE(contents->image == image) << "images differ";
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

TEST(threads, every_fixture_compiles_the_same_whatever_runs_on_other_threads) {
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
    std::vector<bool> ahead;
    const recorded_call plain = expect_same_both_ways({first}, 0, &ahead);
    EXPECT_TRUE(plain.offered);
    EXPECT_GT(plain.container.size(), 1000000u);
    // Every way with the assembler on its own thread delivered the image.
    EXPECT_EQ(ahead, (std::vector<bool>{true, false, true, true, false}));

    const std::string second = "function last takes nothing returns integer\n    return f2999(1)\nendfunction\n";
    const std::string prelude = "native n takes nothing returns nothing\n";
    for (const auto& [scripts, mode] : {std::pair{std::vector{prelude, first, second}, 0},
                                        std::pair{std::vector{first, second}, 1},
                                        std::pair{std::vector{prelude, first}, 1}}) {
        ahead.clear();
        expect_same_both_ways(scripts, mode, &ahead);
        EXPECT_EQ(ahead, (std::vector<bool>{true, false, true, true, false}));
    }

    // A function whose text is longer than the last way copies: that way gives up on it.
    std::string giant = "function giant takes integer x returns integer\n";
    for (int i = 0; i < 20000; ++i)
        giant += "    set total = total + x * " + std::to_string(i) + "\n";
    giant += "    return x\nendfunction\n";
    ahead.clear();
    giant += "function after takes nothing returns integer\n    return giant(2)\nendfunction\n";
    // (a long comment gives the text room enough that it does not outgrow it)
    expect_same_both_ways({first + giant + "// " + std::string(4 << 20, 'x') + "\n"}, 0, &ahead);
    EXPECT_EQ(ahead, (std::vector<bool>{true, false, true, false, false}));

    // Long chains write many times their length in assembly: once the text outgrows the room
    // reserved for it, the assembler's thread stops and the text is assembled after the compile.
    std::string chains = "globals\ninteger n = 0\nendglobals\n";
    for (int f = 0; f < 40; ++f) {
        chains += "function c" + std::to_string(f) + " takes nothing returns nothing\n    set n = n";
        for (int term = 0; term < 500; ++term)
            chains += " + n";
        chains += "\nendfunction\n";
    }
    ahead.clear();
    expect_same_both_ways({chains}, 0, &ahead);
    EXPECT_EQ(ahead, (std::vector<bool>{false, false, false, false, false}));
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

// A thread of the call that finds no room to throw on leaves its work to the caller's thread:
// every way then gives what one thread gives, messages included, and no image comes from the
// assembler's thread.
std::atomic<int> refused_threads{0};

bool refuse_thread() noexcept {
    ++refused_threads;
    return false;
}

TEST(threads, threads_without_room_leave_their_work_to_the_caller) {
    const std::string many = chain_of_functions(500);
    const std::vector<std::vector<std::string>> cases = {
        {many},
        // the lexer's messages, then the symbol table's refusals
        {"native n takes nothing returns nothing\n", many + "globals\ninteger total\nendglobals\n@\n" + many},
        // a syntax error far into the script
        {many + "function broken takes\n" + many},
    };
    for (const auto& scripts : cases) {
        const recorded_call plain = run(scripts, 0, one_thread);
        for (compile_threads threads : threaded) {
            SCOPED_TRACE(std::to_string(threads.parse_ahead_from) + " " + std::to_string(threads.assemble_ahead_from) + " " +
                     std::to_string(threads.write_beside_from));
            threads.prepare_thread = refuse_thread;
            refused_threads = 0;
            const recorded_call refused = run(scripts, 0, threads);
            // The container's thread is asked for only by a call that writes a container.
            EXPECT_EQ(refused_threads.load() > 0,
                      threads.parse_ahead_from == 0 || threads.assemble_ahead_from == 0 || plain.offered);
            EXPECT_EQ(plain.events, refused.events);
            EXPECT_EQ(plain.offered, refused.offered);
            EXPECT_TRUE(plain.container == refused.container) << "containers differ";
            EXPECT_FALSE(refused.assembled_ahead);
        }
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

namespace morvane {
namespace {

// A globals block of thousands of lines reaches the compile in pieces, so that it never exists
// whole; where the block is cut must not show. The compile of the whole tree, which gets the
// block in one piece, is the reference: the same refusals and errors with the same lines, and
// without the errors the same image.
TEST(threads, a_long_globals_block_compiles_as_if_it_were_whole) {
    std::string script = "globals\n";
    for (int i = 0; i < 2500; ++i) {
        script += i % 700 == 699 ? "integer g1 = missing\n" // refused, and an error
                  : i % 3 == 0   ? "integer array a" + std::to_string(i) + "\n"
                  : i % 3 == 1 || i % 700 == 0 ? "integer g" + std::to_string(i) + " = " + std::to_string(i) + "\n"
                                 : "integer g" + std::to_string(i) + " = g" + std::to_string(i - 1) + " + 1\n";
    }
    script += "endglobals\nfunction f takes nothing returns integer\nreturn g1\nendfunction\n";
    const testing::compiled whole = testing::compile_script(script);
    ASSERT_FALSE(whole.refusals.empty());
    ASSERT_FALSE(whole.all_errors().empty());
    std::string said;
    for (const std::string& event : expect_same_both_ways({script}).events) {
        if (event.starts_with("out: "))
            said += event.substr(5);
    }
    EXPECT_EQ(said, whole.refusals + whole.all_errors());

    std::string fixed = script;
    for (std::size_t at = fixed.find("integer g1 = missing"); at != std::string::npos;
         at = fixed.find("integer g1 = missing"))
        fixed.replace(at, 20, "integer h = 1");
    const testing::compiled whole_fixed = testing::compile_script(fixed);
    ASSERT_EQ(whole_fixed.all_errors(), "");
    expect_image_of_whole_text(expect_same_both_ways({fixed}), whole_fixed.text);
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

// The scanner's copy of a long script is handed back behind the parse, a megabyte at a time,
// after each declaration or piece of a globals block. A declaration longer than that (here a
// function whose name lies 1.5 MiB before its end, and a globals block of 1.2 MiB) still reads
// its own text whole: the image is the one its whole tree's assembly text gives.
TEST(threads, a_long_script_released_behind_its_parse_gives_the_image_of_its_whole_tree) {
    std::string script = "globals\n";
    for (int i = 0; script.size() < (std::size_t{12} << 17); ++i)
        script += "    integer global_number_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    script += "endglobals\nfunction a_function_with_a_long_body takes integer x returns integer\n";
    script += "    local integer y = 0\n";
    for (int i = 0; script.size() < (std::size_t{27} << 17); ++i)
        script += "    set y = y + x * global_number_" + std::to_string(i % 1000) + " // " + std::to_string(i) + "\n";
    script += "    return y\nendfunction\n";
    script += chain_of_functions(4000);
    for (int i = 0; i < 2000; ++i)
        script += "function caller_" + std::to_string(i) +
                  " takes nothing returns integer\n    return a_function_with_a_long_body(global_number_" +
                  std::to_string(i) + ")\nendfunction\n";
    ASSERT_GT(script.size(), std::size_t{4} << 20);
    const testing::compiled whole = testing::compile_script(script);
    ASSERT_EQ(whole.all_errors(), "");
    expect_image_of_whole_text(expect_same_both_ways({script}), whole.text);
}

// A host's empty text may come as a view with no bytes behind it at all: the scanner must copy
// nothing from it (the sanitizers' build sees the null pointer otherwise).
TEST(threads, an_empty_text_without_bytes_compiles_as_an_empty_script) {
    const std::string_view scripts[] = {std::string_view{}};
    capture_sink sink;
    std::string container;
    compile_scripts(scripts, 0, sink, [&](std::string_view bytes) {
        container = bytes;
        return true;
    });
    EXPECT_TRUE(sink.empty());
    EXPECT_FALSE(container.empty());
}

} // namespace
} // namespace morvane
