// The header and tables of a bytecode image as its writer takes them: the assembler hands over
// what it collected while encoding, and image_store_tables lays it out in front of the code
// (the layout is described in image.hpp).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/page_release.hpp"
#include "support/text_room.hpp"

namespace morvane {

inline constexpr std::uint32_t image_header_size = 24; // the magic and five offsets

// One use of a table entry: the entry's position in its table and the instruction's index.
struct table_use {
    std::uint32_t entry;
    std::uint32_t instruction;
};

// A table's use entries as table_uses keeps them: a list whose room past the entries is not
// written before they take it, appended inline.
template <class Entry> using use_entries = unfilled_list<Entry>;

// All the uses of one table, in ascending instruction order, in one list, so that a new entry
// allocates nothing of its own; image_store_tables scatters them into each entry's place. An
// instruction uses at most one entry of a table, so the list keeps the entry of each use and
// one bit per instruction that says whether it has a use: a bit and four bytes per use (two
// while the table has fewer than 65536 entries, as a long text's name table has) where a
// table_use takes eight, in the tables that a long text fills by the million.
class table_uses {
public:
    void reserve(std::size_t uses, std::size_t instructions) {
        if (wide_)
            wide_entries_.reserve(uses);
        else
            narrow_entries_.reserve(uses);
        marks_.reserve(instructions / 64 + 1);
    }

    // A use by an instruction after every one that has a use so far. Inline: the encoder adds
    // a use for most instructions. The marks' growth goes out of line, so that each caller
    // stays small.
    [[gnu::always_inline]] void add(table_use use) {
        const std::size_t word = use.instruction / 64;
        if (word >= marks_.size()) [[unlikely]]
            grow_marks(word);
        marks_[word] |= std::uint64_t{1} << (use.instruction % 64);
        if (wide_) {
            wide_entries_.push_back(use.entry);
        } else if (use.entry <= narrow_limit) [[likely]] {
            narrow_entries_.push_back(static_cast<std::uint16_t>(use.entry));
        } else {
            widen();
            wide_entries_.push_back(use.entry);
        }
    }

    std::size_t size() const { return wide_ ? wide_entries_.size() : narrow_entries_.size(); }
    bool empty() const { return size() == 0; }

    // Calls `each(use)` for every use, in instruction order.
    template <class Each> void for_each(Each&& each) const {
        if (wide_)
            walk(wide_entries_, each);
        else
            walk(narrow_entries_, each);
    }

    // As for_each, once more and for the last time: the memory of the uses already passed is
    // handed back as the calls go on, a stretch at a time, so that the table being written from
    // them and the uses are not both held whole, and the rest with the marks at the end
    // (for_each finds no use afterwards).
    template <class Each> void consume(Each&& each) {
        if (wide_)
            consume(wide_entries_, each);
        else
            consume(narrow_entries_, each);
    }

private:
    // A table of fewer entries than this (the names of most texts) keeps two bytes per use; the
    // first use of a later entry widens the list to four.
    static constexpr std::uint32_t narrow_limit = 0xFFFF;

    [[gnu::noinline]] void grow_marks(std::size_t word) { marks_.resize(word + 1); }

    [[gnu::noinline]] void widen() {
        use_entries<std::uint32_t> wide;
        wide.reserve(std::max(narrow_entries_.capacity(), narrow_entries_.size() + 1));
        for (std::size_t i = 0; i < narrow_entries_.size(); ++i)
            wide.push_back(narrow_entries_[i]);
        wide_entries_ = std::move(wide);
        narrow_entries_ = use_entries<std::uint16_t>();
        wide_ = true;
    }

    template <class Entry, class Each> void walk(const use_entries<Entry>& entries, Each& each) const {
        std::size_t next = 0;
        for (std::size_t word = 0; word < marks_.size(); ++word)
            for (std::uint64_t bits = marks_[word]; bits != 0; bits &= bits - 1) {
                const std::size_t instruction = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                each(table_use{entries[next++], static_cast<std::uint32_t>(instruction)});
            }
    }

    template <class Entry, class Each> void consume(use_entries<Entry>& entries, Each& each) {
        constexpr std::size_t step = (std::size_t{1} << 20) / sizeof(Entry); // uses per release
        char* const bytes = reinterpret_cast<char*>(entries.data());
        const std::size_t size = entries.size() * sizeof(Entry);
        std::size_t next = 0;
        std::size_t released = 0;
        for (std::size_t word = 0; word < marks_.size(); ++word) {
            for (std::uint64_t bits = marks_[word]; bits != 0; bits &= bits - 1) {
                const std::size_t instruction = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                each(table_use{entries[next++], static_cast<std::uint32_t>(instruction)});
            }
            if (next - released >= step) {
                release_pages(bytes, size, released * sizeof(Entry), next * sizeof(Entry));
                released = next;
            }
        }
        release_pages(bytes, size, released * sizeof(Entry), size);
        release_pages(reinterpret_cast<char*>(marks_.data()), marks_.size() * sizeof(std::uint64_t), 0,
                      marks_.size() * sizeof(std::uint64_t));
    }

    // The entry of each use, in instruction order: in two bytes while every entry fits them.
    use_entries<std::uint16_t> narrow_entries_;
    use_entries<std::uint32_t> wide_entries_;
    bool wide_ = false;
    std::vector<std::uint64_t> marks_; // bit i % 64 of word i / 64: instruction i has a use
};

struct image_label {
    std::uint32_t number = 0;
    std::uint32_t instruction = 0; // the label instruction that defines the number
};

// The lists an image's header and tables are written from, as the assembler hands them over,
// in the order the tables list them.
struct image_table_lists {
    // The name table's names, escapes replaced, each followed by its 0 byte, end to end; and
    // the bytes of each, its 0 byte included. One text takes a byte per byte where a string per
    // name would take a string's room for each of the hundreds of thousands of a long text.
    std::string name_texts;
    std::vector<std::uint32_t> name_sizes;
    table_uses name_uses;
    std::vector<image_label> labels;          // the label table
    std::vector<std::uint32_t> label_numbers; // the label reference table's numbers
    table_uses label_uses;
    std::vector<std::uint32_t> functions; // the beginfunction instructions, ascending
};

// The bytes of the header and the four tables of `lists`.
std::size_t image_tables_size(const image_table_lists& lists);

// Writes the header and the four tables into the image_tables_size() bytes at `image`, the code
// offset pointing just past them, where the code must follow. Offsets count from `image`. The
// lists are consumed: the uses are handed back as their table is written
// (table_uses::consume), and each table's lists go once it is written, so that the tables and
// all of their lists are never held at once. The lists are empty afterwards.
void image_store_tables(image_table_lists& lists, char* image);

// An image as the output container takes it. From the assembler the header and tables are not
// laid out yet: they are written straight into the container's room, in front of `code`, so that
// the image never exists apart from its copy there. Without tables, `code` is the whole image
// (empty after an assembler failure; an image read back).
struct image_parts {
    std::unique_ptr<image_table_lists> tables; // goes once its tables are written
    text_room code;
};

// The bytes of the image that `parts` make.
std::size_t image_parts_size(const image_parts& parts);

// Writes the image of `parts` into the image_parts_size() bytes at `image`: the tables, their
// lists released once written, then the code, each stretch copied handed back to the system
// behind it. `parts` is empty afterwards.
void image_store_parts(image_parts& parts, char* image);

} // namespace morvane
