// End-to-end: the shared library loaded with dlopen and called like a host calls it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "formats/output_container.hpp"
#include "host.hpp"

namespace morvane {
namespace {

using testing::call;

// Parses a container, and fails the test without stopping it when the bytes are malformed. The
// caller then gets empty contents, so a test must assert a size or a non-null pointer before it
// indexes or dereferences what it reads here.
container_contents read(const std::string& bytes) {
    std::string error;
    auto contents = read_container(bytes, error);
    EXPECT_TRUE(contents.has_value()) << error;
    return contents ? *contents : container_contents{};
}

// Returns the first symbol of that name, or null. The pointer leads into c, so the contents must
// be held in a variable that outlives it.
const container_symbol* find_symbol(const container_contents& c, const std::string& name) {
    for (const auto& s : c.symbols)
        if (s.name == name)
            return &s;
    return nullptr;
}

// Looks a function up by name and returns its records, or null when there is none. The binding is
// by reference, so the pointer leads into c and not to a copy that ends with the loop.
const record_list* find_function(const container_contents& c, const std::string& name) {
    for (const auto& [function, records] : c.functions)
        if (function == name)
            return &records;
    return nullptr;
}

// Reads four bytes, lowest first: 28 00 00 00 in hexadecimal gives 40. The cast to unsigned char
// keeps a byte from 80 upwards from being sign-extended over the higher ones. Nothing checks the
// range, so offset + 4 must not pass the end. In a container, offset 4 holds the image's length
// and the image starts at offset 8, so the statement table begins at 8 plus that length.
std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)])) << (8 * i);
    return v;
}

// Calls helper without declaring it, so it compiles only when helper_script comes earlier in the
// same call.
const char* const main_script = "function main takes nothing returns nothing\n"
                                "    call helper(1)\n"
                                "endfunction\n";
const char* const helper_script = "function helper takes integer a returns integer\n"
                                  "    return a + 1\n"
                                  "endfunction\n";

TEST(ext_symops, count_zero_or_no_callback_does_nothing) {
    auto& lib = testing::shared_library();
    // The entry is called directly below, without the null check that call() makes, so a library
    // that did not load has to stop the test here.
    ASSERT_NE(lib.entry, nullptr);
    auto result = call({}, 0, 0, 0);
    EXPECT_TRUE(result.offers.empty());
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    // a null callback with a count and scripts that would be invalid to read
    ::testing::internal::CaptureStdout();
    lib.entry(3, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Only a count of exactly zero returns without an offer; a negative one counts as no scripts and
// still delivers. The -4 reaches the library as it is, because call() replaces only its default of
// -1000.
TEST(ext_symops, negative_count_delivers_the_empty_program) {
    auto result = call({}, 0, 0, -4);
    ASSERT_EQ(result.offers.size(), 1u);
    auto c = read(result.container());
    EXPECT_EQ(c.image.size(), 40u); // header and four empty tables
    EXPECT_TRUE(c.functions.empty());
    EXPECT_EQ(c.symbols.size(), 6u);
}

// An empty script still yields a container, whose symbols are just the six built-in types. Their
// order is fixed, and the tests below that index symbols or count them rely on these six coming
// first.
TEST(ext_symops, built_in_types_lead_the_symbol_section) {
    auto result = call({""});
    ASSERT_EQ(result.offers.size(), 1u);
    auto c = read(result.container());
    ASSERT_EQ(c.symbols.size(), 6u);
    const char* names[] = {"integer", "real", "boolean", "code", "handle", "string"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(c.symbols[static_cast<std::size_t>(i)].name, names[i]);
        EXPECT_FALSE(c.symbols[static_cast<std::size_t>(i)].constant);
        // Types carry code 0, the built-in ones as well as those a script declares; other codes
        // appear on variables and functions.
        EXPECT_EQ(c.symbols[static_cast<std::size_t>(i)].type_code, 0);
    }
    // no function: the statement table is just F = 0
    EXPECT_EQ(u32_at(result.container(), 8 + c.image.size()), 0u);
}

// An empty script neither ends the call nor prints anything, and the script after it compiles as
// usual.
TEST(ext_symops, empty_script_then_a_normal_one) {
    auto result = call({"", helper_script});
    ASSERT_EQ(result.offers.size(), 1u);
    auto c = read(result.container());
    EXPECT_NE(find_function(c, "helper"), nullptr);
    EXPECT_EQ(result.out, "");
}

// With two refusals the callback answers 0, 0 and then 2, so there are three offers, and the third
// is taken.
TEST(ext_symops, offers_again_until_taken) {
    auto result = call({helper_script}, 0, 2);
    ASSERT_EQ(result.offers.size(), 3u);
    for (const auto& o : result.offers) {
        EXPECT_EQ(o.userdata, result.offers[0].userdata);
        // The buffer itself must be the same at each offer, not only its contents. The address is
        // compared but not read, since the call is over; the bytes were copied while each offer
        // was being made.
        EXPECT_EQ(o.data, result.offers[0].data);
        EXPECT_EQ(o.length, result.offers[0].length);
        EXPECT_EQ(o.bytes, result.offers[0].bytes);
    }
}

// Mode 1 narrows the image only. The functions and symbols of the earlier scripts still reach the
// container, which is why helper is looked up in the mode 1 result too.
TEST(ext_symops, mode_one_assembles_only_the_last_script) {
    auto all = read(call({helper_script, main_script}, 0).container());
    auto last = read(call({helper_script, main_script}, 1).container());
    // both compile: the symbol table carries over whatever the mode
    EXPECT_NE(find_function(last, "helper"), nullptr);
    EXPECT_NE(find_function(last, "main"), nullptr);
    EXPECT_EQ(all.symbols.size(), last.symbols.size());
    // the image of mode 1 holds only main's code: one function start instead of two
    EXPECT_GT(all.image.size(), last.image.size());
    // Two steps: the word at offset 16 of the image is itself an offset, and the table it leads to
    // starts with its count. The outer read therefore gives the number of function starts.
    std::uint32_t functions_all = u32_at(all.image, u32_at(all.image, 16));
    std::uint32_t functions_last = u32_at(last.image, u32_at(last.image, 16));
    EXPECT_EQ(functions_all, 2u);
    EXPECT_EQ(functions_last, 1u);
}

TEST(ext_symops, syntax_error_stops_before_later_scripts) {
    // The third entry is null: reading it would crash. The premature line end is reported with
    // the number of the line it ends.
    auto result = call({helper_script, "function broken takes nothing\n", nullptr});
    // The whole call is given up: helper_script was fine, yet nothing is offered for it either.
    EXPECT_TRUE(result.offers.empty());
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "line 2: syntax error\n");
}

TEST(ext_symops, compile_errors_are_printed_in_order) {
    auto result = call({"function f takes nothing returns nothing\n"
                        "    set x = 1\n"
                        "    call g()\n"
                        "endfunction\n",
                        nullptr});
    EXPECT_TRUE(result.offers.empty());
    EXPECT_EQ(result.err, "");
    // The call of g prints twice, first for the name with its line, then for the function without
    // one.
    EXPECT_EQ(result.out, "error: failed to find symbol x\n"
                          "  near line 2\n"
                          "error: failed to find symbol g\n"
                          "  near line 3\n"
                          "error: failed to find symbol g (2)\n");
}

TEST(ext_symops, refusals_print_after_the_parse_in_their_order) {
    // A short script and one past the size from which the parse runs on its own thread; each
    // repeats every kind of refusal, and the second script ends with a compile error.
    for (int repeats : {3, 4000}) {
        SCOPED_TRACE(repeats);
        // The native takes the name a first, and names are shared between kinds, so each later
        // variable, type or native called a is refused.
        std::string first = "native a takes nothing returns nothing\nglobals\n";
        std::string second = "globals\n";
        std::string expected;
        for (int i = 0; i < repeats; ++i) {
            // A refused symbol is not registered, so w fails again for its missing type at each
            // repeat and never as a duplicate.
            first += "integer a\nwidget w\n";
            expected += "<variable> Symbol \"a\" already exists\n"
                        "<variable> Symbol \"w\" is of non-existent type \"widget\"\n";
        }
        first += "endglobals\n";
        for (int i = 0; i < repeats; ++i) {
            // Adds five lines per repeat, closing and reopening the globals block around the
            // declarations that must stand outside it. The line numbers expected below rest on
            // this five.
            second += "endglobals\ntype a extends handle\ntype t extends ghost\n"
                      "native a takes nothing returns nothing\nglobals\n";
            expected += "<type> Symbol \"a\" already exists\n"
                        "<type> Symbol \"t\" extends non-existent type \"ghost\"\n"
                        "<function/native> Symbol \"a\" already exists\n";
        }
        second += "endglobals\n"
                  "function f takes nothing returns nothing\n    local integer a\n    call g()\nendfunction\n";
        expected += "<variable> Symbol \"a\" already exists\n"
                    "error: failed to find symbol g\n"
                    "  near line " + std::to_string(5 * repeats + 5) + "\n"
                    "error: failed to find symbol g (2)\n";
        auto result = call({first.c_str(), second.c_str()});
        EXPECT_TRUE(result.offers.empty());
        EXPECT_EQ(result.err, "");
        // With 4000 repeats the text runs to 20004 lines, so a mismatch shows only its first 2000
        // characters.
        EXPECT_TRUE(result.out == expected) << result.out.substr(0, 2000);

        // After a syntax error the parser's message is the only one: the script's refusals are
        // dropped, those of the scripts before it stay.
        std::string broken = second.substr(0, second.find("function f")) + "function broken takes\n";
        result = call({first.c_str(), broken.c_str()});
        EXPECT_TRUE(result.offers.empty());
        // The cut script keeps 5 * repeats + 2 lines and the broken header is the next one. The
        // error is found at the newline that ends it and is counted on the following line: 19 for
        // 3 repeats.
        EXPECT_EQ(result.err, "line " + std::to_string(5 * repeats + 4) + ": syntax error\n");
        // The first type message is also the first message of the second script, so cutting there
        // leaves exactly what the first script printed.
        EXPECT_TRUE(result.out == expected.substr(0, expected.find("<type>"))) << result.out.substr(0, 2000);
    }
}

// Unlike a compile error, a failure of the assembler does not withhold the container: it comes
// with an image of length 0, and the function records are still in it.
TEST(ext_symops, assembler_failure_still_delivers) {
    // Reading a whole array as a value writes a loadvar line the assembler refuses.
    auto result = call({"globals\n    integer array a\n    integer b\nendglobals\n"
                        "function f takes nothing returns nothing\n    set b = a\nendfunction\n"});
    ASSERT_EQ(result.offers.size(), 1u);
    EXPECT_EQ(u32_at(result.container(), 4), 0u);
    EXPECT_EQ(result.out, "Error(s) during parsing\n");
    EXPECT_EQ(result.err, "line 4: syntax error\n");
    auto c = read(result.container());
    EXPECT_TRUE(c.image.empty());
    EXPECT_NE(find_function(c, "f"), nullptr);
}

// Natives count as functions in the container, with one record each, but add no code: the image
// stays at the 40 bytes of the empty program.
TEST(ext_symops, natives_only) {
    auto result = call({"native a takes nothing returns nothing\n"
                        "constant native b takes integer x, real y returns real\n"});
    ASSERT_EQ(result.offers.size(), 1u);
    auto c = read(result.container());
    ASSERT_EQ(c.functions.size(), 2u);
    const record_list* b = find_function(c, "b");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->size(), 1u);
    // The source is written anew from the parsed declaration and not copied: the script has
    // "constant native b" and a space after the comma.
    EXPECT_EQ((*b)[0].source, "constant native function b takes integer x,real y returns real\n");
    EXPECT_EQ((*b)[0].first_line, 0u);
    EXPECT_EQ((*b)[0].line_count, 0u);
    EXPECT_EQ((*b)[0].assembly, "");
    EXPECT_EQ(c.image.size(), 40u);
}

TEST(ext_symops, constant_flags_and_type_codes) {
    auto result = call({"type unit extends handle\n"
                        "globals\n    constant integer N = 3\n    unit array units\nendglobals\n"
                        "constant function r takes nothing returns real\n    return 1.5\nendfunction\n"
                        "function v takes nothing returns nothing\nendfunction\n"});
    auto c = read(result.container());
    struct expected {
        const char* name;
        bool constant;
        int type_code;
    };
    // A function's code follows its return type, so r has the code of a real and v, which returns
    // nothing, has 0. The constant flag is set for the constant function r but not for the
    // constant global N.
    const expected cases[] = {{"unit", false, 0}, {"N", false, 4}, {"units", false, 12}, {"r", true, 5}, {"v", false, 0}};
    for (const auto& e : cases) {
        const container_symbol* s = find_symbol(c, e.name);
        ASSERT_NE(s, nullptr) << e.name;
        EXPECT_EQ(s->constant, e.constant) << e.name;
        EXPECT_EQ(s->type_code, e.type_code) << e.name;
    }
    // registration order: built-ins, then the script's symbols as declared
    ASSERT_EQ(c.symbols.size(), 11u);
    EXPECT_EQ(c.symbols[6].name, "unit");
    EXPECT_EQ(c.symbols[10].name, "v");
}

// Had the symbols of the first call survived, the second would be refused because helper already
// exists.
TEST(ext_symops, calls_share_nothing) {
    auto first = call({helper_script, main_script});
    auto second = call({helper_script, main_script});
    // Without an offer container() is an empty string, and two failed calls would compare equal.
    ASSERT_EQ(first.offers.size(), 1u);
    EXPECT_EQ(first.container(), second.container());
}

// Both callbacks get this one object as userdata. The inner one fills inner; the outer one copies
// its own bytes before and after the nested call.
struct reentrant_state {
    std::string inner;
    std::string outer_before;
    std::string outer_after;
};

extern "C" std::uint8_t inner_callback(void* userdata, const std::uint8_t* data, std::uint32_t length) {
    // Assigned with its length, because the container is binary and may hold zero bytes.
    static_cast<reentrant_state*>(userdata)->inner.assign(reinterpret_cast<const char*>(data), length);
    return 1;
}

extern "C" std::uint8_t outer_callback(void* userdata, const std::uint8_t* data, std::uint32_t length) {
    auto* state = static_cast<reentrant_state*>(userdata);
    state->outer_before.assign(reinterpret_cast<const char*>(data), length);
    const char* scripts[] = {helper_script};
    // Runs a complete call while the outer one is still waiting for its answer, so the library
    // must not hold anything here that a second call would wait for.
    testing::shared_library().entry(1, scripts, state, 0, &inner_callback);
    // Reads the same pointer again. If the nested call had reused or released the outer buffer,
    // this copy would differ from the first.
    state->outer_after.assign(reinterpret_cast<const char*>(data), length);
    return 1;
}

TEST(ext_symops, a_call_from_inside_the_callback) {
    reentrant_state state;
    const char* scripts[] = {helper_script, main_script};
    testing::shared_library().entry(2, scripts, &state, 0, &outer_callback);
    // the inner call starts afresh (helper alone), and the outer bytes stay intact
    EXPECT_EQ(state.inner, call({helper_script}).container());
    EXPECT_EQ(state.outer_before, state.outer_after);
    // Two empty strings would pass the comparison above, so the bytes are also matched with those
    // of an ordinary call.
    EXPECT_EQ(state.outer_before, call({helper_script, main_script}).container());
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

TEST(ext_symops, any_byte_gives_a_container_or_messages) {
    // Starts at 1 because the scripts are passed as C strings, which a zero byte would end.
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        // The byte stands alone, inside a string literal and between two digits, so it meets the
        // lexer in three states. A double quote, for example, closes the literal early in the
        // second text.
        const std::string texts[] = {
            byte,
            "function f takes nothing returns nothing\n    call f(\"" + byte + "\")\nendfunction\n",
            "function f takes nothing returns nothing\n    set x = 1" + byte + "2\nendfunction\n",
        };
        for (const auto& text : texts) {
            auto result = call({text.c_str()});
            // Any outcome will do except silence: a call that neither delivers nor prints leaves
            // the host without a reason.
            EXPECT_TRUE(!result.offers.empty() || !result.out.empty() || !result.err.empty()) << "byte " << b;
            if (!result.offers.empty())
                read(result.container());
        }
    }
}

// The names must carry over from script to script through the whole call: f2999 calls f2998, and
// so on down to f0. The container then holds 3000 functions, and 3006 symbols with the built-in
// types.
TEST(ext_symops, thousands_of_scripts_in_one_call) {
    // Each script calls the function the one before it declared.
    std::vector<std::string> texts;
    texts.push_back("function f0 takes nothing returns integer\n    return 0\nendfunction\n");
    for (int i = 1; i < 3000; ++i)
        texts.push_back("function f" + std::to_string(i) + " takes nothing returns integer\n    return f" +
                        std::to_string(i - 1) + "() + 1\nendfunction\n");
    // These pointers lead into the strings of texts, which must not grow or change until the call
    // is over.
    std::vector<const char*> scripts;
    for (const auto& t : texts)
        scripts.push_back(t.c_str());
    auto result = call(scripts);
    EXPECT_EQ(result.out, "");
    ASSERT_EQ(result.offers.size(), 1u);
    auto c = read(result.container());
    EXPECT_EQ(c.functions.size(), 3000u);
    EXPECT_EQ(c.symbols.size(), 3006u);
    // one beginfunction per script in the image
    EXPECT_EQ(u32_at(c.image, u32_at(c.image, 16)), 3000u);
}

TEST(ext_symops, very_long_lines) {
    // A long line of arithmetic, and a string literal long enough to overflow one assembly line.
    std::string sum = "1";
    // Gives 1 + 900 * 4 = 3601 characters on one source line. That is more than the 2055 allowed
    // for an assembly line and still compiles, so the limit does not apply to the script's own
    // lines.
    for (int i = 0; i < 900; ++i)
        sum += " + 1";
    std::string script = "function f takes nothing returns integer\n    return " + sum + "\nendfunction\n";
    auto ok = call({script.c_str()});
    EXPECT_EQ(ok.out, "");
    ASSERT_EQ(ok.offers.size(), 1u);
    // More than the 40 bytes of an empty program, so code was assembled.
    EXPECT_GT(u32_at(ok.container(), 4), 40u);

    // No instruction line is ever cut: the one that would pass the limit is a compile error.
    std::string literal(3000, 'x');
    std::string too_long = "native n takes string s returns nothing\n"
                           "function f takes nothing returns nothing\n    call n(\"" + literal + "\")\nendfunction\n";
    auto refused = call({too_long.c_str()});
    // The call is refused as a compile error and delivers nothing, where a line rejected by the
    // assembler would still bring a container with an empty image.
    EXPECT_TRUE(refused.offers.empty());
    EXPECT_EQ(refused.out, "error: assembly line longer than 2055 characters\n");
}

} // namespace
} // namespace morvane
