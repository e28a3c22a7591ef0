#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "formats/output_container.hpp"
#include "support/page_release.hpp"

namespace morvane {
namespace {

// Covers the odd cases of the layout: an image with a zero byte inside, a function with two
// records, a native without assembly, and both values of the constant flag.
std::string sample_container() {
    function_record_map records;
    record_list& f = records.entry("f");
    f.push_back({"function f takes nothing returns nothing\n", 0, 1, "beginfunction \"f\" , void\n"});
    f.push_back({"endfunction\n", 1, 3, "loadliteral void , 0, r00\nreturn\nendfunction\n\n"});
    records.entry("n").push_back({"native function n takes nothing returns nothing\n", 0, 0, ""});
    std::vector<container_symbol> symbols = {{"integer", false, 0}, {"f", true, 5}};
    std::string out;
    write_container(out, std::string("IMG\0x", 5), records, symbols);
    return out;
}

// Names and texts end in a zero byte, while the image carries its length. The literals state their
// lengths because std::string would otherwise stop at the first zero byte.
TEST(output_container, layout_byte_for_byte) {
    std::string expected("1oaf", 4);
    expected += std::string("\x05\0\0\0", 4) + std::string("IMG\0x", 5);
    expected += std::string("\x02\0\0\0", 4);
    expected += std::string("f\0", 2) + std::string("\x02\0\0\0", 4);
    expected += std::string("function f takes nothing returns nothing\n\0", 42) + std::string("\0\0\0\0\x01\0\0\0", 8);
    expected += std::string("beginfunction \"f\" , void\n\0", 26);
    expected += std::string("endfunction\n\0", 13) + std::string("\x01\0\0\0\x03\0\0\0", 8);
    expected += std::string("loadliteral void , 0, r00\nreturn\nendfunction\n\n\0", 47);
    expected += std::string("n\0", 2) + std::string("\x01\0\0\0", 4);
    expected += std::string("native function n takes nothing returns nothing\n\0", 49) + std::string(8, '\0');
    // The native's empty assembly is still written, as its terminator alone.
    expected += std::string("\0", 1);
    expected += std::string("\x02\0\0\0", 4) + std::string("integer\0\0\0", 10) + std::string("f\0\x01\x05", 4);
    EXPECT_EQ(sample_container(), expected);
}

// The compile's records tile their function's lines and keep no first line; a container read
// back may hold records that start anywhere, and writing it again keeps where each starts.
TEST(output_container, records_that_do_not_tile_keep_their_first_lines) {
    function_record_map records;
    record_list& f = records.entry("f");
    f.push_back({"a\n", 7, 1, "return\n"});
    f.push_back({"b\n", 2, 0, ""});
    f.push_back({"c\n", 2, 2, "return\nreturn\n"});
    std::string out;
    write_container(out, "", records, {});
    std::string error;
    const auto contents = read_container(out, error);
    ASSERT_TRUE(contents) << error;
    ASSERT_EQ(contents->functions.size(), 1u);
    const auto& read = contents->functions[0].second;
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].first_line, 7u);
    EXPECT_EQ(read[1].first_line, 2u);
    EXPECT_EQ(read[2].first_line, 2u);
    EXPECT_EQ(read[2].line_count, 2u);
}

TEST(output_container, reads_back_what_it_wrote) {
    std::string error;
    auto contents = read_container(sample_container(), error);
    ASSERT_TRUE(contents) << error;
    EXPECT_EQ(contents->image, std::string("IMG\0x", 5));
    ASSERT_EQ(contents->functions.size(), 2u);
    EXPECT_EQ(contents->functions[0].first, "f");
    EXPECT_EQ(contents->functions[0].second[1].assembly, "loadliteral void , 0, r00\nreturn\nendfunction\n\n");
    EXPECT_EQ(contents->functions[1].second[0].line_count, 0u);
    ASSERT_EQ(contents->symbols.size(), 2u);
    EXPECT_TRUE(contents->symbols[1].constant);
    EXPECT_EQ(contents->symbols[1].type_code, 5);
}

// A value that cannot be read whole is reported at its start, and one read but refused at the
// position just after it: the cut image gives 8, the wrong magic 4.
TEST(output_container, rejects_malformed_bytes) {
    const std::string good = sample_container();
    struct bad_case {
        std::string bytes;
        std::string error;
    };
    // Magic, image length and image take 4 + 4 + 5 = 13 bytes, so these four replace the function
    // count and end at offset 17.
    std::string huge_count = good.substr(0, 13) + std::string("\xff\xff\xff\x7f", 4);
    std::string bad_flag = good;
    // The last symbol ends in its flag and a one-byte type code, which puts the flag second from
    // the end.
    bad_flag[bad_flag.size() - 2] = 7;
    const bad_case cases[] = {
        {"", "truncated magic at offset 0"},
        {"1oaX\0\0\0\0", "not a container (bad magic) at offset 4"},
        {good.substr(0, 10), "truncated image at offset 8"},
        {good.substr(0, good.size() - 1), "truncated type code at offset " + std::to_string(good.size() - 1)},
        {good + "x", "trailing bytes after the symbol section at offset " + std::to_string(good.size())},
        {huge_count, "function count 2147483647 exceeds the data at offset 17"},
        {good.substr(0, 18), "function count 2 exceeds the data at offset 17"},
        {good.substr(0, good.size() - 3), "unterminated symbol name at offset " + std::to_string(good.size() - 4)},
        {bad_flag, "constant flag 7 is neither 0 nor 1 at offset " + std::to_string(good.size() - 1)},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(read_container(c.bytes, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
    // every prefix of a good container is refused, never read past its end
    for (std::size_t length = 0; length < good.size(); ++length) {
        // A fresh string for each prefix, so that an earlier message cannot satisfy the check
        // below.
        std::string error;
        EXPECT_FALSE(read_container(good.substr(0, length), error)) << length;
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

TEST(output_container, consuming_writer_gives_the_same_bytes) {
    // Texts large enough for pages to be released while the container is written, with entries
    // out of text order both ways: the first entry's records lie at the far end of both texts
    // (a function declared first and defined again last), and the last entry's at their start.
    std::string sources, output;
    auto add = [&](function_listing& listing, std::size_t n) {
        listing.source_base = sources.size();
        listing.text_base = output.size();
        for (std::size_t i = 0; i < n; ++i) {
            listing_record r;
            listing.first_lines.push_back(static_cast<std::uint32_t>(i));
            r.line_count = 3;
            const std::size_t source_start = sources.size();
            sources += "\tset x" + std::to_string(i) + " = " + std::to_string(i * 7) + "\n";
            r.source_length = static_cast<std::uint32_t>(sources.size() - source_start);
            if (i % 5 != 0) {
                const std::size_t text_start = output.size();
                output += "loadliteral integer , " + std::to_string(i) + ", r01\nwritevar r01 , \"x\"\n";
                r.text_length = static_cast<std::uint32_t>(output.size() - text_start);
            }
            listing.records.push_back(r);
        }
    };
    function_listing listings_early;
    add(listings_early, 3000);
    function_listing_map listings;
    listings.entry("redefined");
    for (int f = 0; f < 40; ++f)
        add(listings.entry("f" + std::to_string(f)), 4000);
    add(listings.entry("redefined"), 3000);
    listings.entry("early") = listings_early;
    std::vector<container_symbol> symbols = {{"integer", false, 0}, {"f0", true, 4}};
    std::string image(3'000'000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>('a' + i % 23);

    // The same records holding their own texts, in the entries' order.
    function_record_map records;
    for (const auto& [name, listing] : listings) {
        record_list& list = records.entry(name);
        for_each_record(listing, sources, output, [&](const listed_record& r, std::string_view source,
                                                      std::string_view text) {
            list.push_back({std::string(source), r.first_line, r.line_count, std::string(text)});
        });
    }
    std::string expected;
    write_container(expected, image, records, symbols);
    const container_bytes consumed = write_container_consuming({nullptr, image}, listings, sources, output, symbols);
    EXPECT_EQ(consumed.size(), expected.size());
    EXPECT_TRUE(consumed.view() == expected);
    // Each listing's records went once written; the names stay, in their order.
    ASSERT_EQ(listings.size(), records.size());
    auto name = records.begin();
    for (const auto& [listed, listing] : listings) {
        EXPECT_EQ(listed, (name++)->first);
        EXPECT_EQ(listing.records.capacity(), 0u) << listed;
    }
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

// A compile's texts as the writer consumes them: each listing's records in both texts, long
// enough (some megabytes) for pages to be handed back while the container is written.
struct compiled_texts {
    std::string sources, output;
    function_listing_map listings;

    void add(function_listing& listing, std::size_t n) {
        listing.source_base = sources.size();
        listing.text_base = output.size();
        for (std::size_t i = 0; i < n; ++i) {
            listing_record r;
            r.line_count = 2;
            const std::size_t source_start = sources.size();
            sources += "\tset y" + std::to_string(i) + " = y" + std::to_string(i) + " + " + std::to_string(i * 3) +
                       " // once per unit\n";
            r.source_length = static_cast<std::uint32_t>(sources.size() - source_start);
            if (i % 7 != 0) {
                const std::size_t text_start = output.size();
                output += "loadliteral integer , " + std::to_string(i) + ", r02\nwritevar r02 , \"y\"\n";
                r.text_length = static_cast<std::uint32_t>(output.size() - text_start);
            }
            listing.records.push_back(r);
        }
    }
};

// The entries' order against their texts' order: in step; the first entry's texts three
// quarters in (a function declared first and defined again late, read by the first half from
// the second's stretch); the last entry's at the start (read by the second half from the
// first's); and both.
compiled_texts texts_laid_out(bool redefined_first, bool early_last) {
    compiled_texts texts;
    function_listing early;
    if (early_last)
        texts.add(early, 6000);
    if (redefined_first)
        texts.listings.entry("redefined");
    for (int f = 0; f < 40; ++f) {
        texts.add(texts.listings.entry("f" + std::to_string(f)), 5000);
        if (redefined_first && f == 29)
            texts.add(texts.listings.entry("redefined"), 6000);
    }
    if (early_last)
        texts.listings.entry("early") = std::move(early);
    return texts;
}

// Written in two halves, in either order or at once on two threads, the container is the one
// written in one go: neither half hands back a page that the other, or it itself, still reads.
TEST(output_container, halves_in_any_order_give_the_same_bytes) {
    const std::vector<container_symbol> symbols = {{"integer", false, 0}, {"f1", true, 4}};
    std::string image(2'000'000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>('A' + i % 19);
    enum class way { in_order, second_first, at_once };
    for (const bool redefined_first : {false, true}) {
        for (const bool early_last : {false, true}) {
            compiled_texts reference = texts_laid_out(redefined_first, early_last);
            const container_bytes expected = write_container_consuming({nullptr, image}, reference.listings,
                                                                       reference.sources, reference.output, symbols);
            for (const way how : {way::in_order, way::second_first, way::at_once}) {
                SCOPED_TRACE(std::to_string(redefined_first) + " " + std::to_string(early_last) + " " +
                             std::to_string(static_cast<int>(how)));
                compiled_texts texts = texts_laid_out(redefined_first, early_last);
                ASSERT_GT(texts.sources.size(), std::size_t{6} << 20);
                ASSERT_GT(texts.output.size(), std::size_t{6} << 20);
                container_writer writer({nullptr, image}, texts.listings, texts.sources, texts.output, symbols);
                writer.split_in_halves();
                if (how == way::in_order) {
                    writer.write_half(0);
                    writer.write_half(1);
                } else if (how == way::second_first) {
                    writer.write_half(1);
                    writer.write_half(0);
                } else {
                    std::thread second([&] { writer.write_half(1); });
                    writer.write_half(0);
                    second.join();
                }
                const container_bytes bytes = writer.take();
                EXPECT_EQ(bytes.size(), expected.size());
                EXPECT_TRUE(bytes.view() == expected.view()) << "containers differ";
                // With the entries in step with their texts, each half handed back the texts
                // behind it: the pages of its stretch read as zeros now, but for the partial
                // pages where one release ends and the next begins.
                if (!redefined_first && !early_last) {
                    for (const std::string* text : {&texts.sources, &texts.output}) {
                        for (const std::size_t eighth : {std::size_t{1}, std::size_t{5}}) {
                            const std::string_view stretch =
                                std::string_view(*text).substr(text->size() / 8 * eighth, text->size() / 4);
                            const auto zeros = static_cast<std::size_t>(std::count(stretch.begin(), stretch.end(), '\0'));
                            EXPECT_GT(zeros, stretch.size() / 10 * 9) << eighth;
                        }
                    }
                }
                for (const auto& [name, listing] : texts.listings)
                    EXPECT_EQ(listing.records.capacity(), 0u) << name;
            }
        }
    }
}

// The writer makes its room resident stretch after stretch ahead of its writing: each stretch
// keeps every byte already written, ends at or past what was asked (never past the buffer), and
// the next one begins where it ended, so that a walk of stretches reaches the buffer's end.
TEST(output_container, populated_stretches_keep_the_bytes_and_reach_the_end) {
    constexpr std::size_t size = (std::size_t{1} << 20) + 123;
    const std::unique_ptr<char[]> buffer(new char[size]);
    for (std::size_t i = 0; i < size; ++i)
        buffer[i] = static_cast<char>('a' + i % 23);
    struct stretch {
        std::size_t begin, end;
    };
    for (const stretch s : {stretch{0, 1}, stretch{5000, 5000}, stretch{7000, 6000}, stretch{4095, 70'001},
                            stretch{size - 10, size}, stretch{0, size}}) {
        SCOPED_TRACE(std::to_string(s.begin) + " " + std::to_string(s.end));
        const std::size_t ended = populate_pages(buffer.get(), size, s.begin, s.end);
        EXPECT_GE(ended, s.end);
        EXPECT_LE(ended, std::max(s.end, size));
    }
    std::size_t populated = 0, steps = 0;
    while (populated < size && steps++ < size) {
        const std::size_t before = populated;
        populated = populate_pages(buffer.get(), size, populated, std::min(size, populated + 65536));
        ASSERT_GT(populated, before);
    }
    EXPECT_EQ(populated, size);
    for (std::size_t i = 0; i < size; ++i)
        ASSERT_EQ(buffer[i], static_cast<char>('a' + i % 23)) << i;
}

} // namespace
} // namespace morvane
