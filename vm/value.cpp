// Value construction, type names and the printed form of values.
#include "vm/value.hpp"

#include <charconv>
#include <cmath>

namespace morvane {

// Builds values, maps stored type codes to value types, and compares and prints values. The
// factories leave the text pointer null for empty text, and is_null relies on this to recognise
// the null code reference. vm_equal and vm_format_value in turn call is_null, so a new way of
// creating a code reference has to keep that rule.
std::optional<vm_type> vm_type_of_code(std::uint8_t type_code) {
    switch (type_code) {
    case 0: return vm_type::nothing;
    case 2: return vm_type::null;
    case 3: return vm_type::code;
    case 4: return vm_type::integer;
    case 5: return vm_type::real;
    case 6: return vm_type::string;
    case 7: return vm_type::handle;
    case 8: return vm_type::boolean;
    default: return std::nullopt;
    }
}

// Each array code is its element's scalar code plus 5, so integer is 4 and 9. The two tables share
// no code, and a code reference has no array form.
std::optional<vm_type> vm_element_type_of_code(std::uint8_t type_code) {
    switch (type_code) {
    case 9: return vm_type::integer;
    case 10: return vm_type::real;
    case 11: return vm_type::string;
    case 12: return vm_type::handle;
    case 13: return vm_type::boolean;
    default: return std::nullopt;
    }
}

std::string_view vm_type_name(vm_type type) {
    switch (type) {
    case vm_type::nothing: return "nothing";
    case vm_type::null: return "null";
    case vm_type::code: return "code";
    case vm_type::integer: return "integer";
    case vm_type::real: return "real";
    case vm_type::string: return "string";
    case vm_type::handle: return "handle";
    case vm_type::boolean: return "boolean";
    }
    return "nothing";
}

std::string_view vm_type_phrase(vm_type type) {
    switch (type) {
    case vm_type::nothing: return "nothing";
    case vm_type::null: return "null";
    case vm_type::code: return "a code reference";
    case vm_type::integer: return "an integer";
    case vm_type::real: return "a real";
    case vm_type::string: return "a string";
    case vm_type::handle: return "a handle";
    case vm_type::boolean: return "a boolean";
    }
    return "nothing";
}

// Empty text allocates nothing, and text() still returns an empty view for it.
vm_value vm_value::string(std::string text) {
    vm_value value(vm_type::string, 0);
    if (!text.empty())
        value.text_ = std::make_shared<const std::string>(std::move(text));
    return value;
}

// Shares the caller's text instead of copying it. A null pointer and a pointer to empty text both
// give the empty string.
vm_value vm_value::string(std::shared_ptr<const std::string> text) {
    vm_value value(vm_type::string, 0);
    if (text && !text->empty())
        value.text_ = std::move(text);
    return value;
}

vm_value vm_value::code(std::string name) {
    vm_value value(vm_type::code, 0);
    // An allocated empty name would make is_null return false for what should be the null
    // reference.
    if (!name.empty())
        value.text_ = std::make_shared<const std::string>(std::move(name));
    return value;
}

vm_value vm_value::code(std::shared_ptr<const std::string> name) {
    vm_value value(vm_type::code, 0);
    if (name && !name->empty())
        value.text_ = std::move(name);
    return value;
}

vm_value vm_value::zero(vm_type type) {
    switch (type) {
    case vm_type::nothing: return nothing();
    case vm_type::null: return null();
    case vm_type::code: return code("");
    case vm_type::integer: return integer(0);
    case vm_type::real: return real(0.0f);
    case vm_type::string: return string(std::string());
    case vm_type::handle: return handle(0);
    case vm_type::boolean: return boolean(false);
    }
    return nothing();
}

// Integer 0, false and the empty string are not null; for a handle or a code reference the stored
// content decides.
bool vm_value::is_null() const {
    return type_ == vm_type::null || (type_ == vm_type::handle && bits_ == 0) || (type_ == vm_type::code && !text_);
}

bool vm_equal(const vm_value& left, const vm_value& right) {
    const vm_type l = left.type();
    const vm_type r = right.type();
    const bool numeric_l = l == vm_type::integer || l == vm_type::real;
    const bool numeric_r = r == vm_type::integer || r == vm_type::real;
    // Widening to double keeps integer 16777217 apart from real 16777216.0, which would be equal
    // in single precision. A NaN equals nothing, itself included, and 0.0 equals -0.0.
    if (numeric_l && numeric_r) {
        // Every integer and every single-precision real is exact as a double.
        const double a = l == vm_type::integer ? left.as_integer() : double(left.as_real());
        const double b = r == vm_type::integer ? right.as_integer() : double(right.as_real());
        return a == b;
    }
    // This has to come before the test for differing types, which would make null unequal to
    // handle 0. Null against an empty string or integer 0 is false.
    if (l == vm_type::null || r == vm_type::null)
        return left.is_null() && right.is_null();
    if (l != r)
        return false;
    switch (l) {
    case vm_type::nothing:
    case vm_type::null: return true;
    case vm_type::code:
    // Compares characters, not pointers, so separately created copies of one text are equal.
    case vm_type::string: return left.text() == right.text();
    case vm_type::integer:
    case vm_type::real: return false; // handled above
    case vm_type::handle: return left.as_handle() == right.as_handle();
    case vm_type::boolean: return left.as_boolean() == right.as_boolean();
    }
    return false;
}

std::string vm_format_real(float value) {
    // NaN and infinity are handled first because their text has neither a point nor an exponent,
    // and the test below would turn them into "nan.0" and "inf.0".
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the end of the text comes from result.ptr.
    std::string text(buffer, result.ptr);
    // 3 is written as "3" and becomes "3.0", while "2.5" and "1e+30" stay as they are. The suffix
    // keeps a whole real distinct from an integer in print.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// Strings are printed without quotes, so the string "null" and a null handle look the same in the
// output.
std::string vm_format_value(const vm_value& value) {
    switch (value.type()) {
    case vm_type::nothing: return "nothing";
    case vm_type::null: return "null";
    case vm_type::code: return value.is_null() ? "null" : "function " + std::string(value.text());
    case vm_type::integer: return std::to_string(value.as_integer());
    case vm_type::real: return vm_format_real(value.as_real());
    case vm_type::string: return std::string(value.text());
    case vm_type::handle: return value.is_null() ? "null" : "handle " + std::to_string(value.as_handle());
    case vm_type::boolean: return value.as_boolean() ? "true" : "false";
    }
    return "nothing";
}

} // namespace morvane
