#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "asm_test_support.hpp"

namespace morvane {
namespace {

using testing::assemble;

struct verdict_case {
    std::string text;
    std::string err;      // empty: accepted
    std::string out = ""; // the lexer's messages, before the driver's
};

// The whole run's messages: a refused text gets the parser's line on the err channel and the
// driver's line on the out channel, and no image.
TEST(asm_parser, accepts_and_refuses) {
    const verdict_case cases[] = {
        {"", ""},
        {"// only a comment", ""},
        {"\n", "line 2: syntax error\n"},
        {"\n\n// comment\n", "line 4: syntax error\n"},
        {"\n\nreturn\n\n\n", ""},
        {"return", ""},
        {"return\r\n// c\r\n\r\nreturn\r\n", ""},
        {"  return  // trailing comment", ""},
        {"return return\n", "line 1: syntax error\n"},
        {"return\nreturn endfunction", "line 2: syntax error\n"},
        // missing, extra and misplaced operands; errors found on a line end name the next line
        {"neg r01 , r02 , r03\n", "line 1: syntax error\n"},
        {"jmp\nreturn\n", "line 2: syntax error\n"},
        {"add r01 , r02\n", "line 2: syntax error\n"},
        {"add r01 , r02 ,", "line 1: syntax error\n"},
        {"add r01 r02 , r03\n", "line 1: syntax error\n"},
        {"copyreg r01 , 1\n", "line 1: syntax error\n"},
        {"stackpopn r01\n", "line 1: syntax error\n"},
        {"stackpopn 1.5\n", "line 1: syntax error\n"},
        {"jmp 1.5\n", "line 1: syntax error\n"},
        {"jmp true\n", "line 1: syntax error\n"},
        {"label \"a\"\n", "line 1: syntax error\n"},
        {"callfunc f\n", "line 1: syntax error\n"},
        {"loadliteral integer , r01, r02\n", "line 1: syntax error\n"},
        // array words only where a type may be an array
        {"beginfunction \"f\" , integer array\n", "line 1: syntax error\n"},
        {"loadvar integer array , \"a\" , r01\n", "line 1: syntax error\n"},
        {"loadarray integer array , \"a\" , r01 , r02\n", "line 1: syntax error\n"},
        {"local integer array , \"a\"\nstackwritevar real array , r01 , \"p\"\n", ""},
        {"local array , \"a\"\n", "line 1: syntax error\n"},
        {"local integer array array , \"a\"\n", "line 1: syntax error\n"},
        // words are lower case; names, quotes and bad bytes are in no rule
        {"Label 1\n", "line 1: syntax error\n"},
        {"return\nRETURN\n", "line 2: syntax error\n"},
        {"callfunc \"a\\qb\"\n", "line 1: syntax error\n"},
        {"loadliteral integer , 'ab', r01\n", "line 1: syntax error\n"},
        {"return\n\nreturn # x\n", "line 3: syntax error\n", "Unexpected character \"#\" at line 3\n"},
        // the parse stops at the first token that does not fit: later bad bytes are never read
        {"return return @\n#", "line 1: syntax error\n"},
        {"jmp\n@", "line 2: syntax error\n"},
        {"@", "line 1: syntax error\n", "Unexpected character \"@\" at line 1\n"},
        // a string that spans lines is one token; later lines count one lower
        {"callfunc \"a\nb\"\n\njmp\n", "line 4: syntax error\n"},
    };
    for (const auto& c : cases) {
        auto result = assemble(c.text);
        EXPECT_EQ(result->sink.err(), c.err) << "text: " << c.text;
        if (c.err.empty()) {
            EXPECT_EQ(result->sink.out(), c.out) << "text: " << c.text;
            EXPECT_FALSE(result->image.empty()) << "text: " << c.text;
        } else {
            EXPECT_EQ(result->sink.out(), c.out + "Error(s) during parsing\n") << "text: " << c.text;
            EXPECT_EQ(result->image, "") << "text: " << c.text;
        }
    }
}

// Messages arrive in the order the run produces them: the lexer's, the parser's, the driver's.
// The refusal's diagnostic names the line it refused, also when that line ended too early and
// the message names the next one.
TEST(asm_parser, a_refusal_names_the_line_refused) {
    const struct {
        std::string text;
        std::uint32_t line;
        std::string refused;
    } cases[] = {
        {"return\nreturn endfunction\nreturn\n", 2, "return endfunction"},
        {"return\r\nadd r01 , r02\r\nreturn\r\n", 3, "add r01 , r02"},
        {"neg r01 , r02 , r03", 1, "neg r01 , r02 , r03"},
        {"return\n  jmp #\n", 2, "  jmp #"},
        {"\n", 2, ""}, // line ends and no instruction, refused at the end
    };
    for (const auto& c : cases) {
        capture_sink sink;
        std::string image;
        asm_assemble(c.text, &image, sink);
        EXPECT_TRUE(image.empty()) << c.text;
        const diagnostic* refusal = nullptr;
        for (const diagnostic& d : sink.diagnostics)
            if (d.code == diagnostic_code::syntax_error)
                refusal = &d;
        ASSERT_NE(refusal, nullptr) << c.text;
        EXPECT_EQ(refusal->origin, diagnostic_origin::assembly) << c.text;
        EXPECT_EQ(refusal->line, c.line) << c.text;
        EXPECT_EQ(refusal->subject, c.refused) << c.text;
    }
}

TEST(asm_parser, bad_byte_messages_in_order) {
    auto result = assemble("return\n\x01");
    ASSERT_EQ(result->sink.entries.size(), 3u);
    EXPECT_EQ(result->sink.entries[0], std::make_pair(channel::out, std::string("Unexpected character \"\x01\" at line 2\n")));
    EXPECT_EQ(result->sink.entries[1], std::make_pair(channel::err, std::string("line 2: syntax error\n")));
    EXPECT_EQ(result->sink.entries[2], std::make_pair(channel::out, std::string("Error(s) during parsing\n")));
}

// Each run counts its own lines: a failed run leaves nothing behind for the next one.
TEST(asm_parser, runs_share_no_state) {
    auto first = assemble("\n\n\njmp\n");
    EXPECT_EQ(first->sink.err(), "line 5: syntax error\n");
    auto second = assemble("jmp\n");
    EXPECT_EQ(second->sink.err(), "line 2: syntax error\n");
    auto third = assemble("return\n");
    EXPECT_TRUE(third->sink.empty());
    EXPECT_FALSE(third->image.empty());
}

// Any bytes at all: an image and no message, or the messages and no image.
TEST(asm_parser, random_bytes) {
    std::mt19937 random(3);
    const std::string alphabet = "jmp label return r01 , \"x\\ '\n\r\t0x1$.e";
    for (int round = 0; round < 5000; ++round) {
        std::string text(random() % 40, '\0');
        for (char& c : text)
            c = random() % 2 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() % 256);
        auto result = assemble(text);
        if (result->image.empty()) {
            EXPECT_TRUE(result->sink.out().ends_with("Error(s) during parsing\n")) << text;
            EXPECT_TRUE(result->sink.err().starts_with("line ")) << text;
        } else {
            EXPECT_TRUE(result->sink.empty()) << text;
        }
    }
}

// Runs on several threads at once keep their own line counters and flags: each one's messages
// name its own lines, and each accepted text gets the image it gets alone.
TEST(asm_parser, concurrent_runs) {
    constexpr int threads = 8;
    std::vector<std::string> texts;
    for (int t = 0; t < threads; ++t)
        texts.push_back(std::string(static_cast<std::size_t>(t), '\n') + (t % 2 ? "jmp\n" : "jmp 1\nlabel 1\n"));
    std::vector<std::string> expected_images;
    for (const auto& text : texts)
        expected_images.push_back(assemble(text)->image);
    std::vector<std::string> failures(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                auto result = assemble(texts[static_cast<std::size_t>(t)]);
                const std::string err = t % 2 ? "line " + std::to_string(t + 2) + ": syntax error\n" : "";
                if (result->sink.err() != err || result->image != expected_images[static_cast<std::size_t>(t)]) {
                    failures[static_cast<std::size_t>(t)] = result->sink.err();
                    return;
                }
            }
        });
    for (auto& worker : workers)
        worker.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], "") << "thread " << t;
}

} // namespace
} // namespace morvane
