#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "symbols/line_limit.hpp"
#include "symbols/symbol_table.hpp"

namespace morvane {
namespace {

// Both functions are given codes outside the known range too: the word is then "unknown", and the
// element lookup is an empty result instead of a guess.
TEST(type_codes, words_and_element_types) {
    const std::pair<int, std::string_view> words[] = {
        {0, "void"}, {1, "unknown"}, {2, "unknown"}, {3, "code"}, {4, "integer"}, {5, "real"},
        {6, "string"}, {7, "handle"}, {8, "boolean"}, {9, "integer array"}, {10, "real array"},
        {11, "string array"}, {12, "handle array"}, {13, "boolean array"}, {14, "unknown"}, {200, "unknown"},
        {255, "unknown"},
    };
    for (auto [code, word] : words)
        EXPECT_EQ(type_word(static_cast<std::uint8_t>(code)), word) << code;

    // All 256 values of the byte are tried, so a code wrongly taken for an array cannot slip
    // through.
    for (int code = 0; code < 256; ++code) {
        type_lookup element = element_type(static_cast<std::uint8_t>(code));
        // An array code lies five above its element's code: integer array 9 gives integer 4, and
        // boolean array 13 gives boolean 8.
        if (code >= 9 && code <= 13)
            EXPECT_EQ(element, (type_lookup{true, static_cast<std::uint8_t>(code - 5)})) << code;
        else
            EXPECT_EQ(element, type_lookup{}) << code;
    }
}

// The sink is declared first because the table is constructed with it; members are built in this
// order and destroyed in reverse. Each test gets its own fixture object, so no symbols or output
// carry over.
struct table_fixture : ::testing::Test {
    capture_sink sink;
    symbol_table table{sink};
};

TEST_F(table_fixture, starts_with_the_builtin_types_in_order) {
    std::vector<std::string> names;
    for (const auto& entry : table.global_scope()) {
        names.push_back(entry->name);
        EXPECT_EQ(entry->kind, symbol_kinds::type);
        EXPECT_EQ(entry->related, nullptr);
        // The entry of a built-in type holds code 0, even for "integer"; the code 4 comes from
        // type_code_of(), not from this field.
        EXPECT_EQ(entry->type_code, 0);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"integer", "real", "boolean", "code", "handle", "string"}));
}

// Whole built-in words are matched first. Otherwise the part before the space is looked up and
// must be a type symbol: alone it gives handle (7), with anything after the space handle array
// (12). Hence "unit whatever" is 12, and "void array" is 12 only because a type named void was
// registered above. The variable "count" and the differently cased "Integer" find nothing.
TEST_F(table_fixture, type_code_of_compares_words_before_names) {
    table.register_type("unit", "handle");
    table.register_type("void", "handle"); // registered, but the word "void" wins
    table.register_variable("count", false, "integer", 4);
    const std::pair<std::string_view, type_lookup> cases[] = {
        {"void", {true, 0}}, {"code", {true, 3}}, {"integer", {true, 4}}, {"real", {true, 5}},
        {"string", {true, 6}}, {"handle", {true, 7}}, {"boolean", {true, 8}}, {"integer array", {true, 9}},
        {"real array", {true, 10}}, {"string array", {true, 11}}, {"handle array", {true, 12}},
        {"boolean array", {true, 13}}, {"unit", {true, 7}}, {"unit array", {true, 12}},
        {"void array", {true, 12}}, {"unit whatever", {true, 12}}, {"ghost", {}}, {"ghost array", {}},
        {"count", {}}, {"Integer", {}}, {"", {}},
        // No built-in word, so the base name is looked up: the type symbol "code".
        {"code array", {true, 12}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(table.type_code_of(text), expected) << text;
}

TEST_F(table_fixture, refusals_print_one_line_and_register_nothing) {
    EXPECT_NE(table.register_type("unit", "handle"), nullptr);
    EXPECT_EQ(table.register_type("unit", "handle"), nullptr);
    EXPECT_EQ(table.register_type("ghost", "phantom"), nullptr);
    EXPECT_EQ(table.register_type("unit", "phantom"), nullptr); // the name test comes first
    EXPECT_EQ(table.register_variable("g", false, "ghost", 0), nullptr);
    // The array flag and code 9 are passed in separately from the type name, which stays the plain
    // element word "integer".
    EXPECT_NE(table.register_variable("count", true, "integer", 9), nullptr);
    EXPECT_EQ(table.register_variable("count", false, "integer", 4), nullptr);
    EXPECT_NE(table.register_type("odd", "count"), nullptr); // any kind of name will do
    EXPECT_EQ(table.register_function("count", false, false, {}, 0), nullptr);
    // Built-in types are ordinary entries of the global scope, so their names are taken for
    // variables as well.
    EXPECT_EQ(table.register_variable("integer", false, "integer", 4), nullptr);
    // Seven refused calls give seven lines in call order; the three successful ones write nothing.
    // Functions and natives share one label.
    EXPECT_EQ(sink.out(),
              "<type> Symbol \"unit\" already exists\n"
              "<type> Symbol \"ghost\" extends non-existent type \"phantom\"\n"
              "<type> Symbol \"unit\" already exists\n"
              "<variable> Symbol \"g\" is of non-existent type \"ghost\"\n"
              "<variable> Symbol \"count\" already exists\n"
              "<function/native> Symbol \"count\" already exists\n"
              "<variable> Symbol \"integer\" already exists\n");
    EXPECT_EQ(sink.err(), "");

    std::vector<std::string> names;
    for (const auto& entry : table.global_scope())
        names.push_back(entry->name);
    // Neither "ghost" nor "g" is listed, and "unit" and "count" appear once, so refused calls left
    // nothing behind.
    EXPECT_EQ(names, (std::vector<std::string>{"integer", "real", "boolean", "code", "handle", "string", "unit",
                                               "count", "odd"}));
    const symbol* count = table.lookup("count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->kind, symbol_kinds::variable);
    EXPECT_EQ(count->array_flag, 1);
    EXPECT_EQ(count->type_code, 9);
    // The link goes to the type's own symbol, so it is compared by address and not by name.
    EXPECT_EQ(count->related, table.lookup("integer"));
    EXPECT_EQ(count->constant_flag, 0);
    EXPECT_EQ(table.lookup("odd")->related, count);
    EXPECT_EQ(table.lookup("Count"), nullptr); // names are compared exactly
}

TEST_F(table_fixture, functions_keep_flags_and_parameter_types) {
    const symbol* f = table.register_function("f", true, true, {4, 5, 6}, 8);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, symbol_kinds::function);
    EXPECT_EQ(f->constant_flag, 1);
    EXPECT_EQ(f->native_flag, 1);
    EXPECT_EQ(f->array_flag, 0);
    EXPECT_EQ(f->param_types, (std::vector<std::uint8_t>{4, 5, 6}));
    EXPECT_EQ(f->type_code, 8);
    // The return type is kept as a code only (8, boolean), with no link to a type symbol, unlike a
    // variable.
    EXPECT_EQ(f->related, nullptr);
}

TEST_F(table_fixture, function_scope_sees_globals_and_vanishes_on_leaving) {
    table.register_variable("g", false, "integer", 4);
    table.enter_scope();
    EXPECT_EQ(table.register_variable("g", false, "integer", 4), nullptr); // no shadowing
    const symbol* local = table.register_variable("p", false, "g", 0);     // a variable as type name
    ASSERT_NE(local, nullptr);
    // The type name was found in the enclosing scope, so the link crosses from the local to a
    // global entry.
    EXPECT_EQ(local->related, table.lookup("g"));
    EXPECT_EQ(table.lookup("p"), local);
    // Six built-in types and "g" make seven; the local "p" must not be counted here.
    EXPECT_EQ(table.global_scope().size(), 7u);
    EXPECT_EQ(table.global_scope().find("p"), nullptr);

    // The caller receives ownership of the scope that was left, so its entries can still be
    // examined although lookup() no longer reaches them.
    std::unique_ptr<scope> left = table.leave_scope();
    ASSERT_NE(left, nullptr);
    // Only "p" is in it: the refused local "g" was not added.
    EXPECT_EQ(left->size(), 1u);
    EXPECT_EQ(table.lookup("p"), nullptr);
    EXPECT_NE(table.lookup("g"), nullptr);
    EXPECT_TRUE(table.enclosing_scopes.empty());
    EXPECT_EQ(table.leave_scope(), nullptr); // at top level nothing changes
    EXPECT_NE(table.lookup("g"), nullptr);
    EXPECT_EQ(sink.out(), "<variable> Symbol \"g\" already exists\n");
}

// A recycled scope comes back empty, however many names it held: none of them is found again
// and each can be declared anew, in a small scope kept for reuse and in a large one dropped.
TEST_F(table_fixture, a_recycled_scope_comes_back_empty) {
    for (int names : {3, 3000}) {
        table.enter_scope();
        for (int i = 0; i < names; ++i)
            ASSERT_NE(table.register_variable("v" + std::to_string(i), false, "integer", 4), nullptr);
        const symbol* left_behind = table.lookup("v1");
        ASSERT_NE(left_behind, nullptr);
        table.recycle(table.leave_scope());

        table.enter_scope();
        EXPECT_TRUE(table.current_scope->empty()) << names;
        EXPECT_EQ(table.lookup("v1"), nullptr) << names;
        const symbol* again = table.register_variable("v1", false, "real", 5);
        ASSERT_NE(again, nullptr) << names;
        EXPECT_EQ(table.lookup("v1"), again);
        EXPECT_EQ(again->type_code, 5);
        for (int i = 0; i < names; ++i)
            EXPECT_EQ(table.current_scope->find("v" + std::to_string(i)) != nullptr, i == 1) << names << " " << i;
        table.recycle(table.leave_scope());
    }
    EXPECT_EQ(sink.out(), "");
}

TEST_F(table_fixture, reset_discards_everything_but_the_builtins) {
    table.register_type("unit", "handle");
    table.enter_scope();
    table.register_variable("x", false, "integer", 4);
    // Called while a function scope is still open, so both the open scope and the global "unit"
    // have to go.
    table.reset_symbols();
    EXPECT_TRUE(table.enclosing_scopes.empty());
    EXPECT_EQ(table.lookup("unit"), nullptr);
    EXPECT_EQ(table.lookup("x"), nullptr);
    EXPECT_EQ(table.global_scope().size(), 6u);
}

// A look-up answers as the scopes do, however often names come back, whether they share the
// recent look-ups' slots (same length, same first and last eight bytes, more names than slots)
// and whatever scopes came and went since a name was last found.
TEST_F(table_fixture, look_ups_answer_as_the_scopes_do) {
    const auto through_scopes = [&](std::string_view name) -> const symbol* {
        if (const symbol* found = table.current_scope->find(name))
            return found;
        for (const auto& outer : table.enclosing_scopes)
            if (const symbol* found = outer->find(name))
                return found;
        return nullptr;
    };
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) // "prefix__" + four digits + "__suffix", and short ones
        names.push_back(i % 3 == 0 ? "n" + std::to_string(i) : "prefix__" + std::to_string(1000 + i) + "__suffix");
    for (std::size_t i = 0; i < names.size(); i += 2)
        ASSERT_NE(table.register_variable(names[i], false, "integer", 4), nullptr);
    for (int round = 0; round < 3; ++round) {
        table.enter_scope();
        // A local of each round under one name, with a different type each time.
        const symbol* local = table.register_variable("x", false, "integer", static_cast<std::uint8_t>(4 + round));
        ASSERT_NE(local, nullptr);
        for (std::size_t i = 0; i < names.size(); i += 1 + static_cast<std::size_t>(round))
            ASSERT_EQ(table.lookup(names[i]), through_scopes(names[i])) << names[i];
        EXPECT_EQ(table.lookup("x"), local);
        EXPECT_EQ(table.lookup("x")->type_code, 4 + round);
        table.leave_scope();
        EXPECT_EQ(table.lookup("x"), nullptr);
    }
    // A name missed, then registered, is found.
    EXPECT_EQ(table.lookup(names[1]), nullptr);
    const symbol* late = table.register_variable(names[1], false, "real", 5);
    EXPECT_EQ(table.lookup(names[1]), late);
    ASSERT_NE(table.lookup(names[0]), nullptr);
    table.reset_symbols();
    EXPECT_EQ(table.lookup(names[0]), nullptr);
    EXPECT_EQ(table.lookup(names[1]), nullptr);
    EXPECT_NE(table.lookup("integer"), nullptr);
}

// A global found from inside a function is found again after it, until its scope goes: when
// the table is reset (the name then registered anew), or when a deeper nesting's leave_scope
// hands the first scope over, while the caller still holds that scope and its symbols.
TEST_F(table_fixture, globals_found_stay_found_until_their_scope_goes) {
    const symbol* g = table.register_variable("global_counter", false, "integer", 4);
    table.enter_scope();
    EXPECT_EQ(table.lookup("global_counter"), g);
    table.leave_scope();
    EXPECT_EQ(table.lookup("global_counter"), g);

    table.reset_symbols();
    EXPECT_EQ(table.lookup("global_counter"), nullptr);
    const symbol* again = table.register_variable("global_counter", false, "real", 5);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(table.lookup("global_counter"), again);
    EXPECT_EQ(table.lookup("global_counter")->type_code, 5);

    table.enter_scope();
    const symbol* middle = table.register_variable("m", false, "integer", 4);
    table.enter_scope();
    EXPECT_EQ(table.lookup("global_counter"), again);
    EXPECT_EQ(table.lookup("m"), middle);
    std::unique_ptr<scope> inner = table.leave_scope(); // the first scope is current again
    EXPECT_EQ(table.lookup("global_counter"), again);
    std::unique_ptr<scope> first = table.leave_scope(); // and is handed over
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->find("global_counter"), again);
    EXPECT_EQ(table.lookup("global_counter"), nullptr);
    EXPECT_EQ(table.lookup("m"), middle);
    EXPECT_EQ(table.lookup("integer"), nullptr);
}

TEST_F(table_fixture, long_refusal_lines_are_cut_but_keep_their_line_feed) {
    std::string name(3000, 'n');
    table.register_variable("v", false, "integer", 4);
    // The existing name is reported before the type is looked at, so the long, unknown type name
    // does not appear in the output.
    table.register_variable("v", false, name, 0);
    table.register_type(name, "handle");
    table.register_type(name, "handle");
    std::string expected = "<type> Symbol \"" + name;
    // The line, line feed included, is max_line_length long, so the closing quote and "already
    // exists" are lost. This works only while the limit is below the 3015 characters built here
    // (15 of prefix and 3000 of name); otherwise resize() would pad with zero bytes.
    expected.resize(max_line_length - 1);
    expected += '\n';
    // Registering "v" and the long type succeeded silently, which leaves one entry for each
    // refusal.
    ASSERT_EQ(sink.entries.size(), 2u);
    EXPECT_EQ(sink.entries[0].second, "<variable> Symbol \"v\" already exists\n");
    EXPECT_EQ(sink.entries[1].second, expected);
}

// Held refusals are rendered from their names and places on release: every kind, and names
// and place numbers around the sizes where a held number takes one more byte, give the lines
// and values the table reports at once.
TEST(held_refusals, are_released_as_they_would_have_been_written) {
    const std::string long_names[] = {std::string(127, 'p'), std::string(128, 'q'), std::string(3000, 'r'),
                                      std::string(16384, 's'), std::string("odd\x80\xff\"name")};
    const source_span places[] = {{{1, 127}, {1, 128}},
                                  {{128, 16383}, {129, 16384}},
                                  {{0x7FFFFFFF, 1}, {0x80000000, 2}},
                                  {{0xFFFFFFFF, 0xFFFFFFFF}, {0xFFFFFFFF, 0xFFFFFFFF}},
                                  {}};
    const auto refuse_all = [&](symbol_table& table) {
        table.register_variable("v", false, "integer", 4);
        for (std::size_t i = 0; i < std::size(long_names); ++i) {
            const std::string& name = long_names[i];
            const source_span& at = places[i];
            table.register_type(name, "handle", at);
            table.register_type(name, "handle", at);                       // exists
            table.register_type("t" + name, name + "x", at);               // no such parent
            table.register_variable(name, false, "integer", 4, at);        // exists
            table.register_variable("w" + name, false, name + "y", 0, at); // no such type
            table.register_function(name, false, true, {}, 0, at);         // exists
        }
        table.register_variable("", false, "", 0);
        table.register_variable("v", false, "integer", 4, places[0]);
    };
    capture_sink at_once;
    symbol_table written(at_once);
    refuse_all(written);
    ASSERT_EQ(at_once.entries.size(), 27u);

    capture_sink later;
    symbol_table held(later);
    held.hold_refusals();
    refuse_all(held);
    EXPECT_TRUE(later.empty());
    held.release_refusals();
    EXPECT_EQ(later.entries, at_once.entries);
    ASSERT_EQ(later.diagnostics.size(), 27u);
    for (std::size_t i = 0; i < later.diagnostics.size(); ++i) {
        const diagnostic& d = later.diagnostics[i];
        // Five refusals per name after the first line; the last refusal is at the first place.
        const source_span expected = i == 26 ? places[0] : i == 25 ? source_span{} : places[i / 5];
        EXPECT_EQ(d.span, expected) << i;
        EXPECT_EQ(d.span, at_once.diagnostics[i].span) << i;
        EXPECT_EQ(d.code, at_once.diagnostics[i].code) << i;
        EXPECT_EQ(d.subject, at_once.diagnostics[i].subject) << i;
    }

    // Released once: what follows is written at once, and a second release writes nothing again.
    later.clear();
    held.register_type("v", "handle");
    held.release_refusals();
    EXPECT_EQ(later.out(), "<type> Symbol \"v\" already exists\n");
}

} // namespace
} // namespace morvane
