#include <gtest/gtest.h>

#include <string>

#include "formats/bytes.hpp"

namespace morvane {
namespace {

TEST(bytes, numbers_are_little_endian_both_ways) {
    std::string out;
    put_u32(out, 0x12345678u);
    put_u32(out, 0xFFFFFFFEu);
    put_u8(out, 0x9Au);
    EXPECT_EQ(out, std::string("\x78\x56\x34\x12\xFE\xFF\xFF\xFF\x9A", 9));
    EXPECT_EQ(load_u32(out.data()), 0x12345678u);
    EXPECT_EQ(load_u32(out.data() + 4), 0xFFFFFFFEu);
    patch_u32(out, 1, 0x80000001u);
    EXPECT_EQ(out.substr(0, 6), std::string("\x78\x01\x00\x00\x80\xFF", 6));
}

TEST(bytes, cursor_reads_within_its_stretch_and_keeps_the_first_reason) {
    // A section [4, 13) of a longer input: the bytes past 13 belong to the next section, so the
    // text that would end in them is unterminated, and a u32 that would reach them is truncated.
    const std::string input = std::string("skip\x05\x00\x00\x00" "ab\0cd", 13) + std::string("\0more", 5);
    std::string error;
    byte_cursor in(input, 4, 13, "table", error);
    std::uint32_t n = 0;
    std::string_view text;
    ASSERT_TRUE(in.u32(n, "count"));
    EXPECT_EQ(n, 5u);
    ASSERT_TRUE(in.text(text, [] { return std::string("never"); }));
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(in.remaining(), 2u);
    EXPECT_FALSE(in.text(text, [] { return std::string("table entry 1: name is not terminated"); }));
    EXPECT_EQ(error, "table entry 1: name is not terminated");
    // Failed once, every later read fails and keeps the first reason.
    std::uint8_t byte = 0;
    EXPECT_FALSE(in.u8(byte, "flag"));
    EXPECT_EQ(error, "table entry 1: name is not terminated");
    EXPECT_EQ(in.position(), 11u);

    struct short_read {
        std::size_t end;
        const char* section;
        const char* reason;
    };
    for (const short_read& c : {short_read{7, "table", "truncated table: count at offset 4"},
                                short_read{7, "", "truncated count at offset 4"}}) {
        std::string reason;
        byte_cursor cut(input, 4, c.end, c.section, reason);
        EXPECT_FALSE(cut.u32(n, "count"));
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(bytes, cursor_refuses_counts_that_the_rest_cannot_hold) {
    // Two items of 4 bytes fit in the 8 bytes after the count; a third does not.
    const std::string two = std::string("\x02\x00\x00\x00", 4) + std::string(8, 'x');
    const std::string three = std::string("\x03\x00\x00\x00", 4) + std::string(8, 'x');
    const auto too_many = [](std::uint32_t n) { return "count " + std::to_string(n) + " is too large"; };
    std::string error;
    std::uint32_t n = 0;
    byte_cursor fits(two, error);
    EXPECT_TRUE(fits.count(n, "count", 4, too_many));
    EXPECT_EQ(n, 2u);
    byte_cursor too_big(three, error);
    EXPECT_FALSE(too_big.count(n, "count", 4, too_many));
    EXPECT_EQ(error, "count 3 is too large");
}

} // namespace
} // namespace morvane
