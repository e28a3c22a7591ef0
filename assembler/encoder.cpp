// The encoder and the operand conversions.
#include "assembler/encoder.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "assembler/short_text.hpp"
#include "formats/bytes.hpp"
#include "support/literal_values.hpp"
#include "support/name_hash.hpp"

namespace morvane {
namespace {

// The byte that a backslash followed by `after` stands for, if that is an escape.
bool escaped_byte(char after, char& byte) {
    switch (after) {
    case '"': byte = '"'; return true;
    case '\'': byte = '\''; return true;
    case '\\': byte = '\\'; return true;
    case 'b': byte = '\b'; return true;
    case 'f': byte = '\f'; return true;
    case 'n': byte = '\n'; return true;
    case 'r': byte = '\r'; return true;
    case 't': byte = '\t'; return true;
    default: return false;
    }
}

// The index slots keep 32 bits of the keyed hash: enough to tell keys apart before comparing
// them, and to place them in any index that fits in memory.
std::uint32_t hash_key(std::string_view key) { return static_cast<std::uint32_t>(hash_name(key)); }
std::uint32_t hash_label(std::uint32_t number) { return static_cast<std::uint32_t>(hash_number(number)); }

} // namespace

void name_table::drop_index() {
    settled();
    index_.release();
    std::vector<recent_key>().swap(recent_);
}

void name_table::reserve(std::size_t entries, std::size_t uses, std::size_t instructions) {
    // The slots are chosen before the first key is entered, so that a key is always looked for
    // where it was put.
    if (entries >= long_text_entries && entries_.empty() && recent_.size() == recent_slots) {
        recent_.assign(recent_slots_for_long_texts, recent_key{});
        recent_shift_ = 64 - static_cast<std::uint32_t>(std::countr_zero(recent_slots_for_long_texts));
    }
    entries_.reserve(entries);
    index_.reserve(entries);
    uses_.reserve(uses, instructions);
}

inline bool name_table::matches(const slot& s, std::string_view key) const {
    const std::size_t size = key.size();
    if (s.size != size)
        return false;
    if (size >= 2 && size <= s.head.size())
        return asm_equal_short(s.head.data(), key.data(), size);
    return matches_in_general(s, key);
}

bool name_table::matches_in_general(const slot& s, std::string_view key) const {
    const std::size_t head = std::min(key.size(), s.head.size());
    if (head >= 2 ? !asm_equal_short(s.head.data(), key.data(), head) : (head == 1 && s.head[0] != key[0]))
        return false;
    return key.size() <= s.head.size() || entries_[s.entry].key.substr(head) == key.substr(head);
}

void name_table::remember_recent(std::string_view key, std::uint32_t entry) const {
    if (key.empty() || key.size() > recent_key_size)
        return;
    recent_key& recent = recent_[asm_recent_slot(key, recent_shift_)];
    recent.entry = entry;
    recent.size = static_cast<std::uint32_t>(key.size());
    recent.text.fill(0);
    key.copy(recent.text.data(), recent.text.size());
}

void name_table::add_use_in_general(std::string_view key, key_lifetime lifetime, std::uint32_t instruction) {
    if (const std::uint32_t known = recent_entry(key); known != no_entry_yet) {
        // The entry exists, so its first use has been entered: this use goes after the ones
        // still waiting.
        if (pending_count_ == 0 || lifetime == key_lifetime::transient) {
            settled();
            uses_.add({known, instruction});
        } else {
            wait({key, 0, instruction, known});
        }
        return;
    }
    const std::uint32_t hash = hash_key(key);
    if (lifetime == key_lifetime::transient) {
        // The key ends with the call: a new one is copied now, after the uses before it.
        settled();
        if (index_.probe(hash, [&](const slot& s) { return matches(s, key); }).entry == no_entry_yet)
            key = copies_.emplace_back(key);
        enter(key, hash, instruction);
        return;
    }
    index_.prefetch(hash);
    wait({key, hash, instruction, no_entry_yet});
}

void name_table::wait(const pending_use& use) {
    if (pending_count_ == pending_limit) {
        enter(pending_[pending_first_]);
        pending_first_ = (pending_first_ + 1) % pending_limit;
        --pending_count_;
    }
    pending_[(pending_first_ + pending_count_) % pending_limit] = use;
    ++pending_count_;
}

void name_table::enter(const pending_use& use) const {
    if (use.entry != no_entry_yet)
        uses_.add({use.entry, use.instruction});
    else
        enter(use.key, use.hash, use.instruction);
}

void name_table::enter(std::string_view key, std::uint32_t hash, std::uint32_t instruction) const {
    slot& found = index_.probe(hash, [&](const slot& s) { return matches(s, key); });
    if (found.entry != no_entry_yet) {
        uses_.add({found.entry, instruction});
        remember_recent(key, found.entry);
        return;
    }
    const auto entry = static_cast<std::uint32_t>(entries_.size());
    found.hash = hash;
    found.entry = entry;
    found.size = static_cast<std::uint32_t>(key.size());
    key.copy(found.head.data(), found.head.size());
    entries_.push_back({key});
    uses_.add({entry, instruction});
    remember_recent(key, entry);
    index_.added(entries_.size());
}

const name_table& name_table::settled() const {
    for (; pending_count_ > 0; --pending_count_) {
        enter(pending_[pending_first_]);
        pending_first_ = (pending_first_ + 1) % pending_limit;
    }
    return *this;
}

void label_table::drop_index() {
    std::vector<std::uint8_t>().swap(small_);
    std::vector<std::uint32_t>().swap(block_first_);
    index_.release();
}

void label_table::drop_definitions() { std::vector<std::uint32_t>().swap(definitions_); }

void label_table::drop_entries() {
    drop_definitions();
    std::vector<label_entry>().swap(entries_);
}

void label_table::reserve(std::size_t entries, std::size_t uses, std::size_t instructions) {
    // The compiler's label numbers run up to about four times the number of distinct labels;
    // the small range covers twice that. It is fixed before the first entry, so that a number
    // is always looked for in the same place.
    if (entries_.empty() && entries * 8 > small_limit_)
        small_limit_ = static_cast<std::uint32_t>(std::min<std::size_t>(entries * 8, 1u << 30));
    // Room for the whole small range, so that growing it never moves it; only the part that
    // label numbers reach is ever written.
    small_.reserve(small_limit_);
    block_first_.reserve(small_limit_ / small_block + 1);
    entries_.reserve(entries);
    definitions_.reserve(entries);
    uses_.reserve(uses, instructions);
}

void label_table::grow_small(std::uint32_t number) {
    // In whole blocks, so that a number's block is there whenever the number is.
    std::size_t size = std::max<std::size_t>(small_.size() + 4096, std::size_t{number} + 1);
    size = (size + small_block - 1) / small_block * small_block;
    size = std::min<std::size_t>(size, small_limit_);
    small_.resize(size);
    block_first_.resize((size + small_block - 1) / small_block, no_entry_yet);
}

std::uint32_t label_table::indexed_entry(std::uint32_t number) {
    const auto next = static_cast<std::uint32_t>(entries_.size());
    const std::uint32_t hash = hash_label(number);
    slot& s = index_.probe(hash, [&](const slot& other) { return entries_[other.entry].number == number; });
    if (s.entry != no_entry_yet)
        return s.entry;
    s = {hash, next};
    index_.added(next + 1u);
    entries_.push_back({number, 0, 0});
    return next;
}

std::uint32_t label_table::entry_of_in_general(std::uint32_t number) {
    if (number >= small_limit_)
        return indexed_entry(number);
    if (number >= small_.size())
        grow_small(number);
    std::uint8_t& small = small_[number];
    std::uint32_t& first = block_first_[number / small_block];
    if (small == small_far)
        return indexed_entry(number);
    if (small != 0)
        return first + small - 1u;
    // A new number. Entries only grow, so it is at least as far as its block's first.
    const auto next = static_cast<std::uint32_t>(entries_.size());
    if (first == no_entry_yet)
        first = next;
    if (next - first >= small_far - 1u) {
        small = small_far;
        return indexed_entry(number);
    }
    small = static_cast<std::uint8_t>(next - first + 1u);
    entries_.push_back({number, 0, 0});
    return next;
}

void label_table::add_use(std::uint32_t number, std::uint32_t instruction) {
    uses_.add({entry_of(number), instruction});
}

void label_table::add_definition(std::uint32_t number, std::uint32_t instruction) {
    const std::uint32_t entry = entry_of(number);
    label_entry& label = entries_[entry];
    uses_.add({entry, instruction});
    if (!label.defined) {
        label.defined = 1;
        definitions_.push_back(entry);
    }
    label.position = instruction & 0x7FFF'FFFFu; // below 2^30, as the type says
}

void instruction_buffer::grow() {
    // Beyond the reserved room the room doubles, from 4 KiB, so that a short text takes little
    // and a long one is copied a few times only; room never written costs address space.
    reserve(std::max(room_.capacity() * 2, std::size_t{1} << 12));
}

text_room instruction_buffer::release() {
    room_.set_size(used_);
    used_ = 0;
    return std::move(room_);
}

void assembler_state::reserve_for_text(std::size_t size) {
    // Measured on the compiler's output: a line takes about 20 bytes, a name is used once per
    // 50 to 80 bytes, a label number comes about once per 400 bytes and is named about twice,
    // and distinct names are rare (one per several kilobytes). The reservations round that up;
    // a text that needs more makes the tables grow as usual. Reserved pages that are never
    // written cost address space, not memory, and growing a list copies it into new pages.
    code.reserve(size / 16 * instruction_size + size / 8);
    names.reserve(size / 16384, size / 32, size / 16);
    labels.reserve(size / 256, size / 128, size / 16);
}

std::uint8_t asm_argument_count_general(std::string_view text) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(read_integer(text, 16)) & 0xFFu);
}

std::uint32_t asm_integer_literal_general(std::string_view text) {
    return static_cast<std::uint32_t>(integer_literal_value(text));
}

std::uint32_t asm_real_literal_general(std::string_view text) {
    return std::bit_cast<std::uint32_t>(real_literal_value(text));
}

std::uint32_t asm_boolean_literal(std::string_view text) { return boolean_literal_value(text) ? 1u : 0u; }

void asm_append_unescaped_name(std::string_view raw, std::string& name) {
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
        raw = raw.substr(1, raw.size() - 2);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char escaped = 0;
        if (raw[i] == '\\' && i + 1 < raw.size() && escaped_byte(raw[i + 1], escaped)) {
            name.push_back(escaped);
            ++i;
        } else {
            // The lexer lets no other backslash into a string literal; a state built by hand
            // keeps it as written.
            name.push_back(raw[i]);
        }
    }
}

} // namespace morvane
