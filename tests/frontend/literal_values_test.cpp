#include <gtest/gtest.h>

#include <clocale>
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
