// Test-only: runs the product's lexer and the flex oracle over one text and expects the same
// token kinds, places, lines, columns and spans after every token, and the same messages.
// Shared by the lexer tests and the lexer fuzz harness (fuzz/fuzz_lexer.cpp), which passes its
// own failure report.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frontend/parse_context.hpp"
#include "frontend/script_parser.hpp"
#include "frontend/script_scanner.hpp"
#include "oracle_scanner.hpp"

namespace morvane::testing {

// What one lexer has left in its context and token after a step, with the text's place as an
// offset so that two copies of the text compare.
struct lexer_state {
    int kind;
    token_text token;
    std::int32_t line;
    std::uint32_t column;
    source_span token_span;
    bool has_base;
    bool operator==(const lexer_state& other) const {
        return kind == other.kind && token.offset == other.token.offset && token.size == other.token.size &&
               token.line == other.token.line && token.column == other.token.column && line == other.line &&
               column == other.column && token_span == other.token_span && has_base == other.has_base;
    }
};

inline std::string describe(const lexer_state& s) {
    return "kind " + std::to_string(s.kind) + " at " + std::to_string(s.token.offset) + "+" +
           std::to_string(s.token.size) + " (" + std::to_string(s.token.line) + ":" + std::to_string(s.token.column) +
           "), line " + std::to_string(s.line) + " column " + std::to_string(s.column) + ", span " +
           std::to_string(s.token_span.first.line) + ":" + std::to_string(s.token_span.first.column) + "-" +
           std::to_string(s.token_span.last.line) + ":" + std::to_string(s.token_span.last.column) +
           (s.has_base ? "" : ", no text yet");
}

// Calls `fail(message)` at the first difference and returns false; true when there is none.
template <class Fail> bool lexers_agree(std::string_view text, Fail fail) {
    capture_sink sinks[2];
    parse_context contexts[2] = {parse_context(sinks[0]), parse_context(sinks[1])};
    script_scanner product = nullptr, oracle_scanner = nullptr;
    if (create_scanner(&product) != 0 || oracle::create_scanner(&oracle_scanner) != 0)
        std::abort();
    script_scan_buffer product_buffer = scan_bytes(text.data(), text.size(), product);
    script_scan_buffer oracle_buffer = oracle::scan_bytes(text.data(), text.size(), oracle_scanner);
    bool agree = true;
    // One step past the end as well: both stay at the end.
    for (int ends = 0; agree && ends < 2;) {
        lexer_state states[2];
        for (int which = 0; which < 2; ++which) {
            SCRIPT_STYPE value{};
            value.text = {0, 0, 0, 0};
            parse_context& ctx = contexts[which];
            const int kind = which == 0 ? next_token(&value, product, ctx) : oracle::next_token(&value, oracle_scanner, ctx);
            states[which] = {kind, value.text, ctx.line, ctx.column, ctx.token_span, ctx.text_base != nullptr};
        }
        if (!(states[0] == states[1])) {
            fail("after the same tokens, the lexer has " + describe(states[0]) + ", the oracle " + describe(states[1]));
            agree = false;
        } else if (states[0].kind != 0 && states[0].has_base &&
                   text_of(contexts[0], states[0].token) != text_of(contexts[1], states[1].token)) {
            fail("the token texts differ at " + std::to_string(states[0].token.offset));
            agree = false;
        }
        if (states[0].kind == 0)
            ++ends;
    }
    if (agree && (sinks[0].err() != sinks[1].err() || sinks[0].out() != sinks[1].out())) {
        fail("the messages differ:\n" + sinks[0].err() + "---- the oracle's:\n" + sinks[1].err());
        agree = false;
    }
    delete_buffer(product_buffer, product);
    destroy_scanner(product);
    oracle::delete_buffer(oracle_buffer, oracle_scanner);
    oracle::destroy_scanner(oracle_scanner);
    return agree;
}

} // namespace morvane::testing
