// Turns syntax-tree nodes back into script text in one fixed layout: one statement per line,
// nesting as leading indentation, single spaces around binary operators and after keywords.
// Two styles share every rule but a few: the listings of the symbol operations visitor print
// their source lines in the listing style (tabs, no space after commas, "return " with its
// blank, natives as "native function ... endfunction"), and the formatter prints scripts in the
// source style, which reads back as the same tokens ("native NAME takes ...", ", ", a bare
// "return", indentation of the caller's choice).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "frontend/ast_visitor.hpp"
#include "frontend/node_arena.hpp"
#include "support/short_copy.hpp"
#include "support/text_room.hpp"

namespace morvane {

enum class print_style : unsigned char { listing, source };

// The text a printer writes. Its room is kept longer than the text, so that an append is one
// comparison and a copy: printing appends a few bytes at a time, and a string's own append
// checks and copies through a call each time.
class printed_text {
public:
    printed_text& operator+=(std::string_view text) {
        put(text.data(), text.size());
        return *this;
    }
    printed_text& operator+=(char c) {
        if (used_ == room_.capacity()) [[unlikely]]
            grow(1);
        room_.room()[used_++] = c;
        return *this;
    }
    void append(std::size_t count, char c) {
        // Indentation is a few bytes at a time: up to eight are written as one word, without a
        // call (when there is room past them for the whole word).
        if (room_.capacity() - used_ >= 8 && count <= 8) [[likely]] {
            std::memset(room_.room() + used_, c, 8);
            used_ += count;
            return;
        }
        if (count == 0) // an empty printer has no room to point at
            return;
        if (room_.capacity() - used_ < count) [[unlikely]]
            grow(count);
        std::memset(room_.room() + used_, c, count);
        used_ += count;
    }

    // The first `size` (at most eight) of the eight bytes at `bytes`, written as one word.
    void append_word(const char* bytes, std::size_t size) {
        if (room_.capacity() - used_ < 8) [[unlikely]]
            grow(8);
        std::memcpy(room_.room() + used_, bytes, 8);
        used_ += size;
    }

    std::size_t size() const { return used_; }
    std::string_view view() const { return {room_.data(), used_}; }
    void clear() { used_ = 0; }
    // Room for `size` bytes in all, taken now and not written until the text reaches it.
    void reserve(std::size_t size) {
        if (size > room_.capacity()) {
            room_.set_size(used_);
            room_.reserve(size);
        }
    }
    // Prints from here on into the room of `text`, whose bytes are dropped.
    void adopt(text_room&& text) {
        room_ = std::move(text);
        used_ = 0;
    }
    // Hands the text over in its room; the printer starts empty again, without room.
    text_room take_room() {
        room_.set_size(used_);
        used_ = 0;
        return std::move(room_);
    }
    // A copy of the text as a string; the printer starts empty again and keeps its room.
    std::string take() {
        std::string text(view());
        used_ = 0;
        return text;
    }

private:
    void put(const char* bytes, std::size_t size) {
        if (room_.capacity() - used_ < size) [[unlikely]]
            grow(size);
        copy_short(room_.room() + used_, bytes, size);
        used_ += size;
    }
    // Room for `more` bytes past the text, at least doubling it.
    [[gnu::noinline]] void grow(std::size_t more) {
        reserve(std::max({room_.capacity() * 2, used_ + more, std::size_t{256}}));
    }

    text_room room_; // the text (used_ bytes of it), then room not yet written
    std::size_t used_ = 0;
};

class print_visitor final : public ast_visitor {
public:
    print_visitor() = default;
    // `indent_unit` is written once per nesting level; the listing style always uses a tab.
    print_visitor(print_style style, std::string indent_unit);

    void visit_script(ast_script& node) override;
    void visit_set(ast_set& node) override;
    void visit_return(ast_return& node) override;
    void visit_lvalue(ast_lvalue& node) override;
    void visit_loop(ast_loop& node) override;
    void visit_variable(ast_variable& node) override;
    void visit_type(ast_type& node) override;
    void visit_if(ast_if& node) override;
    void visit_globals(ast_globals& node) override;
    void visit_function(ast_function& node) override;
    void visit_exitwhen(ast_exitwhen& node) override;
    void visit_call(ast_call& node) override;
    void visit_parenthesisexpression(ast_parenthesisexpression& node) override;
    void visit_unary(ast_unary& node) override;
    void visit_rvalue(ast_rvalue& node) override;
    void visit_functioncall(ast_functioncall& node) override;
    void visit_binary(ast_binary& node) override;

    // Appends an expression, switching on its class rather than dispatching through accept.
    void print_expression(ast_expression& node);

    // Appends a function's header line without leading tabs: "[constant ][native ]function NAME
    // takes PARAMETERS returns TYPE" and a line feed. Parameters are printed at the current indent.
    void print_header(ast_function& node);

    // Text printed so far. Every visit appends; only the owner empties it.
    printed_text output;
    // Nesting levels written at the start of each statement line.
    std::int32_t indent = 0;

private:
    // Indentation, inline for a one-byte unit (the listing's tab).
    void tabs() {
        if (indent > 0 && indent_unit_.size() == 1)
            output.append(static_cast<std::size_t>(indent), indent_unit_[0]);
        else if (indent > 0)
            wide_tabs();
    }
    void wide_tabs();
    std::string_view separator() const { return style_ == print_style::source ? ", " : ","; }
    void print_call(ast_functioncall& node);

    print_style style_ = print_style::listing;
    std::string indent_unit_ = "\t";
    template <class List> void print_all(List& nodes);
    void print_branch_body(if_branch& branch);
};

} // namespace morvane
