// The printed form of values and equality across types.
#include <gtest/gtest.h>

#include <limits>

#include "vm/value.hpp"

namespace morvane::testing {
namespace {

// The digits are the fewest that read back as the same float, so a third stops at 0.33333334. A
// whole number written without an exponent gets .0 to mark it as a real, and negative zero keeps
// its sign.
TEST(values, print_reals_in_their_shortest_exact_form) {
    const std::pair<float, const char*> cases[] = {
        {3.0f, "3.0"},          {2.5f, "2.5"},
        {0.1f, "0.1"},          {-0.0f, "-0.0"},
        {1e30f, "1e+30"},       {1.5e-7f, "1.5e-07"},
        {16777216.0f, "16777216.0"}, {1.0f / 3.0f, "0.33333334"},
        {std::numeric_limits<float>::infinity(), "inf"}, {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(vm_format_real(value), text);
}

// Strings print without quotes. Handle 0 and a code value with an empty name both print as null,
// the same as null itself.
TEST(values, print_every_type) {
    EXPECT_EQ(vm_format_value(vm_value::integer(-7)), "-7");
    EXPECT_EQ(vm_format_value(vm_value::boolean(true)), "true");
    EXPECT_EQ(vm_format_value(vm_value::string("a b")), "a b");
    EXPECT_EQ(vm_format_value(vm_value::handle(5)), "handle 5");
    EXPECT_EQ(vm_format_value(vm_value::handle(0)), "null");
    EXPECT_EQ(vm_format_value(vm_value::code("main")), "function main");
    EXPECT_EQ(vm_format_value(vm_value::code("")), "null");
    EXPECT_EQ(vm_format_value(vm_value::null()), "null");
    EXPECT_EQ(vm_format_value(vm_value::nothing()), "nothing");
}

TEST(values, compare_equal_by_value_across_integers_and_reals_only) {
    struct equality_case {
        vm_value left;
        vm_value right;
        bool equal;
    };
    // The integer 16777217 is 2^24 + 1, which a float can't hold: converting it would round to
    // 16777216 and wrongly make the pair equal. Null equals both handle 0 and empty code, yet
    // those two differ from each other, so equality is not transitive.
    const equality_case cases[] = {
        {vm_value::integer(3), vm_value::real(3.0f), true},
        {vm_value::integer(16777217), vm_value::real(16777216.0f), false},
        {vm_value::real(0.0f), vm_value::real(-0.0f), true},
        {vm_value::real(std::numeric_limits<float>::quiet_NaN()), vm_value::real(std::numeric_limits<float>::quiet_NaN()),
         false},
        {vm_value::string("1"), vm_value::integer(1), false},
        {vm_value::string(""), vm_value::string(std::string()), true},
        {vm_value::string("a"), vm_value::string("b"), false},
        {vm_value::boolean(false), vm_value::integer(0), false},
        {vm_value::null(), vm_value::handle(0), true},
        {vm_value::null(), vm_value::code(""), true},
        {vm_value::null(), vm_value::handle(1), false},
        {vm_value::null(), vm_value::string(""), false},
        {vm_value::handle(0), vm_value::code(""), false},
        {vm_value::handle(4), vm_value::handle(4), true},
        {vm_value::code("f"), vm_value::code("f"), true},
        {vm_value::code("f"), vm_value::code("g"), false},
    };
    for (const equality_case& c : cases) {
        // The printed forms can look alike, as string 1 and integer 1 do, so a failure may need
        // the table to tell which pair it was.
        EXPECT_EQ(vm_equal(c.left, c.right), c.equal) << vm_format_value(c.left) << " vs " << vm_format_value(c.right);
        // Tried in both orders, because the table lists a mixed pair one way round only.
        EXPECT_EQ(vm_equal(c.right, c.left), c.equal) << vm_format_value(c.right) << " vs " << vm_format_value(c.left);
    }
}

} // namespace
} // namespace morvane::testing
