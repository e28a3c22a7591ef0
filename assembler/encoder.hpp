// The instruction encoder: turns one parsed line (opcode and operands in text order) into its
// 8 bytes, appends them to the assembler_state and records the line's names, labels and
// function start in the state's tables. It knows nothing of the grammar, so any parser can
// drive it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "assembler/instructions.hpp"

namespace morvane {

// A hash map that also remembers the order in which its keys first arrived. The image lists
// every table in that order, so that the same text gives the same bytes with any standard
// library's hashing.
template <class Key, class Value> class first_use_map {
public:
    using entry = std::pair<const Key, Value>;

    first_use_map() = default;
    first_use_map(const first_use_map&) = delete; // order_ points into map_'s nodes
    first_use_map& operator=(const first_use_map&) = delete;
    first_use_map(first_use_map&&) noexcept = default;
    first_use_map& operator=(first_use_map&&) noexcept = default;

    // The value under `key`, default-constructed and placed last in the order if it is new.
    Value& operator[](Key key) {
        auto [it, inserted] = map_.try_emplace(std::move(key));
        if (inserted)
            order_.push_back(&*it);
        return it->second;
    }

    const Value* find(const Key& key) const {
        auto it = map_.find(key);
        return it == map_.end() ? nullptr : &it->second;
    }

    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }

    // The entries in first-use order.
    const std::vector<entry*>& in_order() const { return order_; }

private:
    std::unordered_map<Key, Value> map_;
    std::vector<entry*> order_; // node pointers stay valid across rehashing
};

// Everything one assembler run collects; filled only by asm_encode.
struct assembler_state {
    std::string code_buffer;             // 8 bytes per instruction, in line order
    std::uint32_t instruction_count = 0; // also the index of the next instruction
    // Raw string-operand text (quotes and escapes as written) -> indices of the instructions
    // that use it. Names and string constants share this table.
    first_use_map<std::string, std::vector<std::uint32_t>> name_refs;
    // Label number -> indices of the label, jt, jf and jmp lines that name it.
    first_use_map<std::uint32_t, std::vector<std::uint32_t>> label_refs;
    // Label number -> index of the last label line with that number; ordered by the first one.
    first_use_map<std::uint32_t, std::uint32_t> label_positions;
    std::vector<std::uint32_t> function_starts; // indices of the beginfunction lines
};

// One operand of a parsed line, already converted. What it fills comes from the layout of the
// line's opcode, in text order.
struct asm_operand {
    // A register, type code, count or literal value: the field's content. A label: its number.
    // A name: 0.
    std::uint32_t value = 0;
    // A name or a string literal: its raw token text, the key of its name_refs entry (never
    // empty, since it keeps its quotes). Empty for every other operand.
    std::string key;
};

// Appends the instruction of one line and records its references, using the current
// instruction_count as its index. `operands` are in text order, one per slot of the opcode's
// layout; the grammar guarantees that.
void asm_encode(assembler_state& state, opcode code, std::span<const asm_operand> operands);

// Operand conversions of the token texts.

// "r" and one or two hexadecimal digits: the digits as a number (r5 and r05 are the same).
std::uint8_t asm_register_number(std::string_view text);

// stackpopn's count: the text read as strtol reads base 16, keeping the low 8 bits, so 10 is
// 16, 0x1ff is 255, and "$05" or "'a'" are 0.
std::uint8_t asm_argument_count(std::string_view text);

// A label number: the integer literal value, as the unsigned number the tables store.
std::uint32_t asm_label_number(std::string_view text);

// Literal values as loadliteral's word stores them.
std::uint32_t asm_integer_literal(std::string_view text); // the literal's value, two's complement
std::uint32_t asm_real_literal(std::string_view text);    // the single-precision bit pattern
std::uint32_t asm_boolean_literal(std::string_view text); // 1 for "true", else 0

// The name a raw string-operand text stands for: the text without its enclosing double quotes,
// each backslash escape replaced by its byte.
std::string asm_unescape_name(std::string_view raw);

} // namespace morvane
