#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cstdlib>
#include <random>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "support/literal_values.hpp"

namespace morvane {
namespace {

struct integer_case {
    std::string text;
    std::int32_t value;
};

TEST(literal_values, integers) {
    const integer_case cases[] = {
        {"0", 0}, {"42", 42}, {"2147483647", 2147483647}, {"2147483648", 2147483647},
        {"4294967295", 2147483647}, {"99999999999999999999", 2147483647},
        // octal after a leading zero; reading stops at the first byte that is no octal digit
        {"010", 8}, {"007", 7}, {"08", 0}, {"09", 0}, {"019", 1},
        {"0x1F", 31}, {"0X1f", 31}, {"0x0000000012345678", 305419896},
        {"0xFFFFFFFF", 2147483647}, {"0x80000000", 2147483647},
        {"$FF", 255}, {"$ff", 255}, {"$7FFFFFFF", 2147483647}, {"$80000000", 2147483647},
        {"$FFFFFFFF", 2147483647}, {"$", 0},
        {"'a'", 97}, {"'abcd'", 1633837924}, {"'\xE9'", -23},
        // each byte is added as a signed number: 0x01, 0x02, 0xFF, 0x04 packs to 0x0101FF04
        {std::string("'\x01\x02\xFF\x04'"), 16908036},
        {std::string("'\0'", 3), 0}, {"''", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(integer_literal_value(c.text), c.value) << "text: " << c.text;
}

TEST(literal_values, read_integer_follows_strtol_for_explicit_bases) {
    // The assembler reads argument counts in base 16: a "0x" prefix is skipped, "$" is no digit.
    EXPECT_EQ(read_integer("0x05", 16), 5);
    EXPECT_EQ(read_integer("10", 16), 16);
    EXPECT_EQ(read_integer("$05", 16), 0);
    EXPECT_EQ(read_integer("'a'", 16), 0);
    EXPECT_EQ(read_integer("0x1ff", 16), 0x1ff);
    EXPECT_EQ(read_integer("0x", 16), 0);
    EXPECT_EQ(read_integer("  -12", 10), -12);
    EXPECT_EQ(read_integer("-99999999999", 10), std::numeric_limits<std::int32_t>::min());
}

struct real_case {
    std::string text;
    float value;
};

TEST(literal_values, reals) {
    const real_case cases[] = {
        {"1.5", 1.5f}, {"5.", 5.0f}, {".25", 0.25f}, {"1E+5", 100000.0f}, {"1e-50", 0.0f},
        {"0.1", 0.1f}, {"00.5", 0.5f}, {"0e1", 0.0f}, {"5.e3", 5000.0f}, {"", 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(real_literal_value(c.text), c.value) << "text: " << c.text;
    EXPECT_TRUE(std::isinf(real_literal_value("1e39")));
    // a value below the normal range keeps its subnormal form
    EXPECT_GT(real_literal_value("1e-40"), 0.0f);
}

// The short decimal reals read without the full conversion must give its bits exactly, and
// every other text must still reach it: compares against strtof on texts around each limit of
// the short form (2^24 digits, ten as the scale, trailing zeros, leading zeros, long exponents)
// and on a large random set of every shape the lexer makes.
TEST(literal_values, reals_match_strtof_bit_for_bit) {
    std::size_t compared = 0;
    std::string failures;
    auto check = [&](const std::string& text) {
        ++compared;
        const auto got = std::bit_cast<std::uint32_t>(real_literal_value(text));
        const auto want = std::bit_cast<std::uint32_t>(std::strtof(text.c_str(), nullptr));
        if (got != want && failures.size() < 2000)
            failures += text + " ";
    };
    // Whole numbers around 2^24 and their neighbours, with every placement of the point and
    // every exponent from far below the subnormals to past the overflow.
    const char* exponents[] = {"", "e0", "E+0", "e-1", "e1", "e-9", "e9", "e-10", "e10", "e-11", "e11",
                               "e-20", "e20", "e-38", "e38", "e39", "e-45", "e-46", "e-50", "E-300", "e0005"};
    for (std::uint64_t base : {std::uint64_t{1}, std::uint64_t{16777216}, std::uint64_t{1677721600},
                               std::uint64_t{123456789012345}})
        for (std::uint64_t m = base > 20 ? base - 20 : 0; m <= base + 20; ++m) {
            const std::string digits = std::to_string(m);
            for (std::size_t point = 0; point <= digits.size(); ++point)
                for (const char* e : exponents) {
                    check(digits.substr(0, point) + "." + digits.substr(point) + e);
                    check("000" + digits.substr(0, point) + "." + digits.substr(point) + "000" + e);
                }
            for (const char* e : exponents)
                if (*e != '\0')
                    check(digits + e);
        }
    // Random literals: up to 12 digits before and after the point, some exponents, and digit
    // runs that end in zeros.
    std::mt19937_64 random(18);
    for (int round = 0; round < 1000000; ++round) {
        std::string text;
        const auto whole = random() % 13;
        const auto fraction = random() % 13;
        for (std::uint64_t i = 0; i < whole; ++i)
            text += static_cast<char>('0' + (random() % 4 == 0 ? 0 : random() % 10));
        const bool point = whole == 0 || random() % 4 != 0;
        if (point)
            text += '.';
        for (std::uint64_t i = 0; point && i < fraction; ++i)
            text += static_cast<char>('0' + (random() % 3 == 0 ? 0 : random() % 10));
        if (text == "." || (whole == 0 && fraction == 0))
            text += '5';
        if (random() % 3 == 0 || !point) {
            text += random() % 2 ? 'e' : 'E';
            const auto sign = random() % 3;
            if (sign != 0)
                text += sign == 1 ? '+' : '-';
            text += std::to_string(random() % (random() % 4 == 0 ? 60 : 14));
        }
        check(text);
    }
    // Digits with a point in at most eight bytes, the commonest shape: every such text of up to
    // five digits, with the point at each place, and the seven-digit ones at the edges of
    // their range, with leading and trailing zeros.
    for (std::uint32_t count = 1; count <= 5; ++count) {
        std::uint32_t limit = 1;
        for (std::uint32_t i = 0; i < count; ++i)
            limit *= 10;
        for (std::uint32_t m = 0; m < limit; ++m) {
            std::string digits = std::to_string(m);
            digits.insert(0, count - digits.size(), '0');
            for (std::size_t point = 0; point <= digits.size(); ++point)
                check(digits.substr(0, point) + "." + digits.substr(point));
        }
    }
    for (const char* digits : {"9999999", "9999998", "1000000", "0000001", "1234567", "8388609", "0000000"})
        for (std::size_t point = 0; point <= 7; ++point)
            check(std::string(digits).insert(point, "."));
    // Texts of other shapes go to the full conversion.
    for (const char* text : {"1.5x", "e5", ".", "1e", "1e+", "-1.5", "+2", " 1.5", "0x1p3", "inf", "nan", "1..2",
                             "1.2.3", "..5", "12345678.", ".12345678", "1234.5e"})
        check(text);
    EXPECT_EQ(failures, "") << "of " << compared;
}

// Decimal literals read in the short loop give what the base-detecting reader gives.
TEST(literal_values, decimal_integers_match_the_general_reader) {
    std::mt19937_64 random(18);
    std::string failures;
    for (int round = 0; round < 200000; ++round) {
        std::string text = std::to_string(random() % 2 == 0 ? random() % 1000 : random() >> (random() % 64));
        if (round % 7 == 0)
            text += "x"; // stops at the first byte that is no digit
        if (integer_literal_value(text) != read_integer(text, 0) && failures.size() < 2000)
            failures += text + " ";
    }
    for (const char* text : {"999999999", "1000000000", "2147483647", "2147483648", "1a", "9 ", "1-"})
        if (integer_literal_value(text) != read_integer(text, 0))
            failures += std::string(text) + " ";
    EXPECT_EQ(failures, "");
}

TEST(literal_values, reals_ignore_the_host_locale) {
    // A host may run with a locale whose decimal separator is a comma; literals still use a dot.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    const char* candidates[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR", "ru_RU.UTF-8"};
    const char* chosen = nullptr;
    for (const char* name : candidates)
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            chosen = name;
            break;
        }
    if (chosen == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    ASSERT_EQ(std::strtof("1,5", nullptr), 1.5f) << "the locale should read a comma";
    EXPECT_EQ(real_literal_value("1.5"), 1.5f);
    EXPECT_EQ(real_literal_value("2.75e1"), 27.5f);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(literal_values, booleans) {
    EXPECT_TRUE(boolean_literal_value("true"));
    EXPECT_FALSE(boolean_literal_value("false"));
    EXPECT_FALSE(boolean_literal_value("True"));
    EXPECT_FALSE(boolean_literal_value(""));
}

} // namespace
} // namespace morvane
