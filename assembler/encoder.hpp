// The instruction encoder: turns one parsed line (opcode and operands in text order) into its
// 8 bytes, appends them to the assembler_state and records the line's names, labels and
// function start in the state's tables. It knows nothing of the grammar, so any parser can
// drive it.
#pragma once

#include <array>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "assembler/short_text.hpp"
#include "formats/bytes.hpp"
#include "formats/image_tables.hpp"
#include "formats/instructions.hpp"
#include "support/text_room.hpp"

namespace morvane {

// An open-addressing index from keys to entry numbers, for tables that keep their entries in a
// vector in first-use order. Each slot keeps the key's 32-bit hash beside the entry number
// (and whatever else `Slot` adds to decide a match without reading the entry), so a key is
// hashed once, when it is looked up, and growing the index hashes nothing again. A
// default-constructed Slot is empty.
inline constexpr std::uint32_t no_entry_yet = 0xFFFFFFFFu;

template <class Slot> class hash_slots {
public:
    hash_slots() { grow(16); }

    // The slot of the entry with `hash` for which `matches(slot)` holds, or else the empty slot
    // where that entry belongs. The index is never full, so the probe ends.
    template <class Matches> Slot& probe(std::uint32_t hash, Matches&& matches) {
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.entry == no_entry_yet || (s.hash == hash && matches(s)))
                return s;
        }
    }
    template <class Matches> const Slot& probe(std::uint32_t hash, Matches&& matches) const {
        return const_cast<hash_slots*>(this)->probe(hash, matches);
    }

    // Called after an empty slot was filled, with the new number of entries: keeps the index at
    // most three quarters full, so that it stays small (probes that go on mostly stay in the
    // same cache line). Slot references from before the call are invalid after it.
    void added(std::size_t entries) {
        if (entries * 4 > slots_.size() * 3)
            grow(slots_.size() * 2);
    }

    // Asks for the cache line of the first slot that `hash` probes, ahead of the probe.
    void prefetch(std::uint32_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

    // Makes room for `entries` entries without growing again.
    void reserve(std::size_t entries) {
        std::size_t capacity = slots_.size();
        while (entries * 4 > capacity * 3)
            capacity *= 2;
        if (capacity != slots_.size())
            grow(capacity);
    }

    // Hands the slots back once no entry is looked up any more; nothing may be probed after.
    void release() {
        std::vector<Slot>().swap(slots_);
        mask_ = 0;
    }

private:
    void grow(std::size_t capacity) { // a power of two
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        mask_ = capacity - 1;
        for (const Slot& s : old) {
            if (s.entry == no_entry_yet)
                continue;
            std::size_t i = s.hash & mask_;
            while (slots_[i].entry != no_entry_yet)
                i = (i + 1) & mask_;
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// How long a name key handed to the encoder lives.
enum class key_lifetime : std::uint8_t {
    outlives_state, // a view into a text that outlives the state: the table keeps the view
    transient,      // ends with the call: the table copies a key that it does not have yet
};

struct name_entry {
    std::string_view key; // the raw string-operand text, quotes and escapes as written
};

// Raw string-operand text -> the instructions that use it, in first-use order of the texts.
// Names and string constants share this table; two spellings of one name are two keys.
//
// A use of a key that outlives the table is entered a few uses later, in the same order: its
// hash is computed and its slot asked for at once, so the index is in cache by the time the
// lookup needs it (the index is far larger than the caches keep beside the stream of the
// text). Every accessor first enters what is pending, so the table never shows it; that is
// why the members that entering touches are mutable.
class name_table {
public:
    name_table() = default;
    name_table(const name_table&) = delete; // entries may view the table's own copies
    name_table& operator=(const name_table&) = delete;
    name_table(name_table&&) = default; // a deque's elements keep their addresses
    name_table& operator=(name_table&&) = default;

    // Room for `entries` keys and `uses` uses by instructions numbered below `instructions`.
    void reserve(std::size_t entries, std::size_t uses, std::size_t instructions);
    // A use by `instruction`, which comes after every instruction that has a use so far. Inline,
    // so that a use of a recent key is taken where the line is read, without a call.
    [[gnu::always_inline]] void add_use(std::string_view key, key_lifetime lifetime, std::uint32_t instruction);

    std::size_t size() const { return settled().entries_.size(); }
    bool empty() const { return settled().entries_.empty(); }
    const std::vector<name_entry>& in_order() const { return settled().entries_; }
    const table_uses& all_uses() const { return settled().uses_; }
    // The same uses, for the image's writer, which consumes them.
    table_uses& uses_to_consume() { return settled().uses_; }
    // Hands back the look-up structures, which the image does not need, before the image is
    // made beside the entries and uses; the table takes no use afterwards.
    void drop_index();

private:
    // A slot decides a match by itself for keys of up to 12 bytes (most names, quotes
    // included), so that a lookup reads one place in memory, not two.
    struct slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = no_entry_yet;
        std::uint32_t size = 0;     // the key's size
        std::array<char, 12> head{}; // its first 12 bytes, 0 after a shorter key
    };
    bool matches(const slot& s, std::string_view key) const;
    bool matches_in_general(const slot& s, std::string_view key) const; // keys of 0, 1 or 13+ bytes
    void enter(std::string_view key, std::uint32_t hash, std::uint32_t instruction) const;
    const name_table& settled() const; // after entering every pending use, oldest first

    // A use waits to be entered with its key's hash, or with its entry when a recent key gave it.
    struct pending_use {
        std::string_view key;
        std::uint32_t hash = 0;
        std::uint32_t instruction = 0;
        std::uint32_t entry = no_entry_yet;
    };
    static constexpr std::size_t pending_limit = 8; // how many uses the lookups run behind
    void wait(const pending_use& use); // enters the oldest first when the ring is full
    void enter(const pending_use& use) const;

    // The entries of keys used lately, by a cheap hash of their text, each slot overwritten by
    // the next key entered there: most uses are of the few names and constants of the function
    // around them, and a use found here is neither hashed with the keyed hash nor looked up in
    // an index far from the caches. A slot decides a match by itself (keys of up to 24 bytes,
    // kept whole); an entry never goes, so a slot never becomes wrong. Keys made to share a
    // slot only miss it: the keyed index still bounds every use.
    static constexpr std::size_t recent_key_size = 24;
    struct recent_key {
        std::uint32_t entry = no_entry_yet;
        std::uint32_t size = 0;
        std::array<char, recent_key_size> text{}; // the key, 0 after it
    };
    // 1024 slots, or 4096 for a table reserved for a long text, whose functions' names more
    // often share slots: more slots keep more of them, but take 128 KiB, which a short text
    // would pay for on every run. The number of slots is 1 << (64 - recent_shift_).
    static constexpr std::size_t recent_slots = 1024;
    static constexpr std::size_t recent_slots_for_long_texts = 4096;
    static constexpr std::size_t long_text_entries = 16; // a reservation of this many keys or more
    std::uint32_t recent_shift_ = 64 - static_cast<std::uint32_t>(std::countr_zero(recent_slots));
    [[gnu::always_inline]] std::uint32_t recent_entry(std::string_view key) const; // no_entry_yet when not there
    void add_use_in_general(std::string_view key, key_lifetime lifetime, std::uint32_t instruction);
    void remember_recent(std::string_view key, std::uint32_t entry) const;
    mutable std::vector<recent_key> recent_ = std::vector<recent_key>(recent_slots);

    mutable std::vector<name_entry> entries_;
    mutable hash_slots<slot> index_;
    mutable table_uses uses_;
    mutable std::array<pending_use, pending_limit> pending_{}; // a ring, oldest at pending_first_
    mutable std::size_t pending_first_ = 0;
    mutable std::size_t pending_count_ = 0;
    std::deque<std::string> copies_; // the transient keys, one copy each
};

// The slot of a key among a name table's recent ones: its length and its first and last eight
// bytes (four for shorter keys), mixed by multiplication; the top bits pick the slot.
[[gnu::always_inline]] inline std::size_t asm_recent_slot(std::string_view key, std::uint32_t shift) {
    const char* p = key.data();
    const std::size_t size = key.size();
    std::uint64_t v = size;
    if (size >= 8)
        v = (v ^ asm_load(p, 8)) * 0x9E3779B97F4A7C15u ^ asm_load(p + size - 8, 8);
    else if (size >= 4)
        v ^= asm_load(p, 4) << 8 ^ asm_load(p + size - 4, 4) << 40;
    else
        for (std::size_t i = 0; i < size; ++i)
            v = v << 8 ^ static_cast<unsigned char>(p[i]);
    return static_cast<std::size_t>((v * 0x9E3779B97F4A7C15u) >> shift); // the top bits
}

inline std::uint32_t name_table::recent_entry(std::string_view key) const {
    static_assert(std::has_single_bit(recent_slots) && std::has_single_bit(recent_slots_for_long_texts));
    const std::size_t size = key.size();
    if (size == 0 || size > recent_key_size)
        return no_entry_yet;
    const recent_key& recent = recent_[asm_recent_slot(key, recent_shift_)];
    if (recent.size != size || recent.entry == no_entry_yet)
        return no_entry_yet;
    const char* a = recent.text.data();
    const char* b = key.data();
    bool same = false;
    if (size == 1)
        same = a[0] == b[0];
    else if (size <= 16)
        same = asm_equal_short(a, b, size);
    else // 17 to 24 bytes: the first sixteen and the last eight
        same = asm_load(a, 8) == asm_load(b, 8) && asm_load(a + 8, 8) == asm_load(b + 8, 8) &&
               asm_load(a + size - 8, 8) == asm_load(b + size - 8, 8);
    return same ? recent.entry : no_entry_yet;
}

inline void name_table::add_use(std::string_view key, key_lifetime lifetime, std::uint32_t instruction) {
    // Most uses are of a key used lately, with no use waiting: the entry exists, so its first
    // use has been entered, and this use goes last.
    if (pending_count_ == 0) {
        if (const std::uint32_t known = recent_entry(key); known != no_entry_yet) {
            uses_.add({known, instruction});
            return;
        }
    }
    add_use_in_general(key, lifetime, instruction);
}

// Eight bytes: a long text has hundreds of thousands, all held until the image is made. An
// instruction index takes fewer than 31 bits, since the longest text assembled has fewer than
// 2^30 lines.
struct label_entry {
    std::uint32_t number;
    std::uint32_t defined : 1 = 0;   // a label line names the number
    std::uint32_t position : 31 = 0; // if defined: the index of the last such label line
};
static_assert(sizeof(label_entry) == 8);

// Label number -> the lines that name it, in first-use order of the numbers, and for the
// numbers that label lines define, the last definition, in first-definition order.
class label_table {
public:
    // Room as name_table::reserve makes it. A use, or a definition, is by an instruction that
    // comes after every instruction that has one so far.
    void reserve(std::size_t entries, std::size_t uses, std::size_t instructions);
    void add_use(std::uint32_t number, std::uint32_t instruction); // jt, jf, jmp
    // A label line both uses its number and defines it; a later one moves the position.
    void add_definition(std::uint32_t number, std::uint32_t instruction);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<label_entry>& in_order() const { return entries_; }
    // Positions in in_order() of the defined numbers, in the order of their first definition.
    const std::vector<std::uint32_t>& definitions() const { return definitions_; }
    const table_uses& all_uses() const { return uses_; }
    table_uses& uses_to_consume() { return uses_; } // as name_table's
    // As name_table::drop_index: the numbers' index goes, and the table takes nothing more.
    void drop_index();
    // Hand back the definitions, then the entries, once the image's label lists are made from
    // them; only the uses are left.
    void drop_definitions();
    void drop_entries();

private:
    // The position, creating the entry if new. Inline, the look-up of a number already in the
    // small range; everything else out of line, so that the look-up takes no saved registers.
    std::uint32_t entry_of(std::uint32_t number) {
        if (number < small_.size()) [[likely]] {
            const std::uint8_t small = small_[number];
            if (small != 0 && small != small_far) [[likely]]
                return block_first_[number / small_block] + small - 1u;
        }
        return entry_of_in_general(number);
    }
    [[gnu::noinline]] std::uint32_t entry_of_in_general(std::uint32_t number);
    std::uint32_t indexed_entry(std::uint32_t number); // through the hash index, likewise
    void grow_small(std::uint32_t number);             // makes the small range reach `number`

    std::vector<label_entry> entries_;
    std::vector<std::uint32_t> definitions_;
    table_uses uses_;
    // The compiler numbers its labels from 0, about one number in four being a label of the
    // text, and a function's labels are first used close together. So numbers below
    // small_limit_ find their entry at their own place here, grown as numbers arrive, in one
    // byte: 0 for none, else the entry's distance from the first entry of its block of
    // small_block numbers, plus 1. A number whose distance does not fit (small_far), and every
    // larger number, goes through the hash index.
    static constexpr std::uint32_t small_block = 64;
    static constexpr std::uint8_t small_far = 0xFF;
    std::vector<std::uint8_t> small_;
    std::vector<std::uint32_t> block_first_; // per block: its first entry, no_entry_yet before one
    std::uint32_t small_limit_ = 1u << 16;
    struct slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = no_entry_yet;
    };
    hash_slots<slot> index_;
};

// The instructions of a run, 8 bytes each in line order. It hands out the 8 bytes of each new
// instruction in place, zeroed by one store, so that an instruction costs a few stores; the
// room past the last instruction is never written before an instruction takes it (zeroing it
// ahead would write the code twice).
class instruction_buffer {
public:
    void reserve(std::size_t bytes) {
        room_.set_size(used_);
        room_.reserve(bytes);
    }

    // The 8 bytes of a new last instruction, all 0.
    char* append() {
        if (room_.capacity() - used_ < instruction_size)
            grow();
        char* instruction = room_.room() + used_;
        std::memset(instruction, 0, instruction_size);
        used_ += instruction_size;
        return instruction;
    }
    // Writes the operand word of the instruction at byte `offset`, little-endian.
    void put_word(std::size_t offset, std::uint32_t word) { store_u32(room_.room() + offset + 4, word); }

    std::string_view bytes() const { return {room_.data(), used_}; }
    std::size_t size() const { return used_; }

    // The code as a text of exactly its bytes, with the room reserved for it; the buffer is
    // empty afterwards.
    text_room release();

private:
    void grow();

    text_room room_; // [0, used_) the code, then room never written
    std::size_t used_ = 0;
};

// Everything one assembler run collects; filled only by asm_encode.
struct assembler_state {
    instruction_buffer code;
    std::uint32_t instruction_count = 0; // also the index of the next instruction
    name_table names;
    label_table labels;
    std::vector<std::uint32_t> function_starts; // indices of the beginfunction lines

    // Reserves room for what a text of `size` bytes in the compiler's line format usually
    // needs, so that the tables and the code rarely grow while the text is read.
    void reserve_for_text(std::size_t size);
};

// One operand of a parsed line, already converted. What it fills comes from the layout of the
// line's opcode, in text order.
struct asm_operand {
    // A register, type code, count or literal value: the field's content. A label: its number.
    // A name: 0.
    std::uint32_t value = 0;
    // A name or a string literal: its raw token text, the key of its name table entry (never
    // empty, since it keeps its quotes). Empty for every other operand.
    std::string_view key;
};

// No line form has two operands that go to the same table (a string literal goes to the name
// table), so the tables get at most one use from each instruction, in instruction order.
constexpr bool one_use_per_table() {
    for (const operand_layout& layout : opcode_layouts) {
        int names = 0, labels = 0;
        for (const operand_slot& slot : layout.operands()) {
            names += slot.kind == operand_kind::name || slot.kind == operand_kind::literal;
            labels += slot.kind == operand_kind::label;
        }
        if (names > 1 || labels > 1)
            return false;
    }
    return true;
}
static_assert(one_use_per_table(), "table_uses keeps one use per instruction");

// Appends the instruction of one line and records its references, using the current
// instruction_count as its index. `operands` are in text order, one per slot of the opcode's
// layout; the grammar guarantees that. `keys` says how long the operands' key texts live.
// Inline, so that where the opcode is a constant the layout folds away.
[[gnu::always_inline]] inline void asm_encode(assembler_state& state, opcode code,
                                              std::span<const asm_operand> operands, key_lifetime keys) {
    const instruction_info& row = asm_instruction(code);
    const operand_layout& layout = asm_layout(code);
    const std::uint32_t index = state.instruction_count;
    const std::size_t offset = state.code.size();
    char* bytes = state.code.append();
    // Each slot by its own constant index, so that where the opcode is a constant, its field and
    // kind fold away however large the caller is (a loop would be unrolled only while the
    // caller stays small).
    const auto encode_operand = [&](std::size_t i) __attribute__((always_inline)) {
        if (i >= layout.size || i >= operands.size())
            return;
        const asm_operand& operand = operands[i];
        switch (layout.slots[i].field) {
        case operand_field::byte0: bytes[0] = static_cast<char>(operand.value & 0xFFu); break;
        case operand_field::byte1: bytes[1] = static_cast<char>(operand.value & 0xFFu); break;
        case operand_field::byte2: bytes[2] = static_cast<char>(operand.value & 0xFFu); break;
        case operand_field::word: state.code.put_word(offset, operand.value); break;
        case operand_field::none: break;
        }
        // A string literal is a name as well; its value is 0.
        if (!operand.key.empty())
            state.names.add_use(operand.key, keys, index);
        if (layout.slots[i].kind == operand_kind::label) {
            if (row.shape == operand_shape::label_definition)
                state.labels.add_definition(operand.value, index);
            else
                state.labels.add_use(operand.value, index);
        }
    };
    static_assert(std::tuple_size_v<decltype(layout.slots)> == 4);
    encode_operand(0);
    encode_operand(1);
    encode_operand(2);
    encode_operand(3);
    bytes[opcode_byte] = static_cast<char>(code);
    if (row.shape == operand_shape::function_header)
        state.function_starts.push_back(index);
    ++state.instruction_count;
}

// Operand conversions of the token texts.

// "r" and one or two hexadecimal digits: the digits as a number (r5 and r05 are the same).
inline constexpr auto hex_digit_values = [] {
    std::array<std::uint8_t, 256> values{}; // 0 for a byte that is no hexadecimal digit
    for (int d = 0; d < 10; ++d)
        values[static_cast<std::size_t>('0' + d)] = static_cast<std::uint8_t>(d);
    for (int d = 0; d < 6; ++d)
        values[static_cast<std::size_t>('a' + d)] = values[static_cast<std::size_t>('A' + d)] =
            static_cast<std::uint8_t>(10 + d);
    return values;
}();

[[gnu::always_inline]] inline std::uint8_t asm_register_number(std::string_view text) {
    const auto digit = [](char c) { return hex_digit_values[static_cast<unsigned char>(c)]; };
    if (text.size() == 2)
        return digit(text[1]);
    if (text.size() == 3)
        return static_cast<std::uint8_t>(digit(text[1]) * 16u + digit(text[2]));
    return 0;
}

// The conversions below read the forms that the compiler writes inline and hand every other
// text to the general conversions of literal_values.hpp (the *_general functions), which give
// the same values for those forms too; a test compares the two on many texts.

// stackpopn's count: the text read as strtol reads base 16, keeping the low 8 bits, so 10 is
// 16, 0x1ff is 255, and "$05" or "'a'" are 0. Inline: "0x" and two hexadecimal digits.
std::uint8_t asm_argument_count_general(std::string_view text);
inline std::uint8_t asm_argument_count(std::string_view text) {
    const auto hex = [](char c) {
        return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    };
    if (text.size() == 4 && text[0] == '0' && (text[1] | 0x20) == 'x' && hex(text[2]) && hex(text[3]))
        return asm_register_number(text.substr(1)); // the same two digits after one byte
    return asm_argument_count_general(text);
}

// Literal values as loadliteral's word stores them: the literal's value, two's complement.
// Inline: a decimal number of at most nine digits without a leading zero, which cannot saturate.
std::uint32_t asm_integer_literal_general(std::string_view text);
inline std::uint32_t asm_integer_literal(std::string_view text) {
    if (text.empty() || text.size() > 9 || text[0] < '1' || text[0] > '9')
        return asm_integer_literal_general(text);
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return asm_integer_literal_general(text);
        value = value * 10u + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

// A label number: the integer literal value, as the unsigned number the tables store.
inline std::uint32_t asm_label_number(std::string_view text) { return asm_integer_literal(text); }

// The single-precision bit pattern of a real literal, rounded to nearest as strtof rounds.
// Inline: digits with a decimal point and no exponent, whose digits m (all of them, as one
// integer) stay below 2^24 with at most ten after the point. Then m and 10^k are both exact in
// single precision, so their quotient, rounded once by the division, is the nearest float to
// the literal.
std::uint32_t asm_real_literal_general(std::string_view text);
// The value of such a literal from its digits m, read as one integer below 2^24, and the number
// of them after the point, at most ten.
inline std::uint32_t asm_real_from_digits(std::uint32_t digits, std::size_t after_point) {
    static_assert(FLT_EVAL_METHOD == 0, "the quotient must be rounded to single precision");
    static constexpr float powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    return std::bit_cast<std::uint32_t>(static_cast<float>(digits) / powers_of_ten[after_point]);
}
inline std::uint32_t asm_real_literal(std::string_view text) {
    std::uint32_t digits = 0;
    int after_point = -1; // digits after the point so far; -1 before the point
    for (char c : text) {
        if (c == '.' && after_point < 0) {
            after_point = 0;
        } else if (c >= '0' && c <= '9' && after_point < 11) {
            digits = digits * 10u + static_cast<std::uint32_t>(c - '0');
            if (digits >= (1u << 24))
                return asm_real_literal_general(text);
            if (after_point >= 0)
                ++after_point;
        } else {
            return asm_real_literal_general(text);
        }
    }
    if (after_point < 0 || after_point > 10)
        return asm_real_literal_general(text);
    return asm_real_from_digits(digits, static_cast<std::size_t>(after_point));
}

std::uint32_t asm_boolean_literal(std::string_view text); // 1 for "true", else 0

// Appends to `name` the name a raw string-operand text stands for: the text without its
// enclosing double quotes, each backslash escape replaced by its byte.
void asm_append_unescaped_name(std::string_view raw, std::string& name);

} // namespace morvane
