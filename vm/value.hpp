// Run-time values of the interpreter: what registers, variables, array elements and the value
// stack hold, and what natives receive and return. A value carries its type; the types are
// those of the script language plus "nothing" (what a function that returns nothing leaves in
// r00) and an untyped null.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

enum class vm_type : std::uint8_t {
    nothing, // no value: type code 0 ("void")
    null,    // a null that has no type of its own: type code 2 ("unknown")
    code,    // a reference to a function, by name; the null reference has no name
    integer, // 32 bits, wrapping
    real,    // single precision
    string,
    handle,  // an opaque host object, by number; 0 is the null handle
    boolean,
};

// The value type of a scalar type code (0, 2 to 8), or nothing for any other code.
std::optional<vm_type> vm_type_of_code(std::uint8_t type_code);
// The element type of an array type code (9 to 13), or nothing for any other code.
std::optional<vm_type> vm_element_type_of_code(std::uint8_t type_code);

// "integer", "real", ...; "nothing" and "null" for the two value-less types.
std::string_view vm_type_name(vm_type type);
// The name with its article, for messages: "an integer", "a real", "a code reference",
// "nothing", "null".
std::string_view vm_type_phrase(vm_type type);

// A string's text is immutable and shared by every value that holds it, so copying a value
// never copies text; the last value to let go of a text frees it.
class vm_value {
public:
    vm_value() = default; // nothing

    static vm_value nothing() { return {}; }
    static vm_value null() { return vm_value(vm_type::null, 0); }
    static vm_value integer(std::int32_t v) { return vm_value(vm_type::integer, static_cast<std::uint32_t>(v)); }
    static vm_value real(float v) { return vm_value(vm_type::real, std::bit_cast<std::uint32_t>(v)); }
    static vm_value boolean(bool v) { return vm_value(vm_type::boolean, v ? 1u : 0u); }
    static vm_value handle(std::uint32_t id) { return vm_value(vm_type::handle, id); }
    static vm_value string(std::string text);
    static vm_value string(std::shared_ptr<const std::string> text);
    // A reference to the function `name`; an empty name is the null reference.
    static vm_value code(std::string name);
    static vm_value code(std::shared_ptr<const std::string> name);
    // The value a variable of `type` holds before anything is stored in it: 0, 0.0, false, the
    // empty string, the null handle, the null code reference, nothing, null.
    static vm_value zero(vm_type type);

    vm_type type() const { return type_; }
    std::int32_t as_integer() const { return static_cast<std::int32_t>(bits_); }
    float as_real() const { return std::bit_cast<float>(bits_); }
    bool as_boolean() const { return bits_ != 0; }
    std::uint32_t as_handle() const { return bits_; }
    // The text of a string, or the function name of a code reference ("" for the null one).
    std::string_view text() const { return text_ ? std::string_view(*text_) : std::string_view(); }
    // True for the untyped null, the null handle and the null code reference.
    bool is_null() const;

private:
    vm_value(vm_type type, std::uint32_t bits) : type_(type), bits_(bits) {}

    vm_type type_ = vm_type::nothing;
    std::uint32_t bits_ = 0; // the integer, the real's bits, the boolean or the handle
    std::shared_ptr<const std::string> text_; // a string's text or a code reference's name; null for ""
};

// Equality as `eq` sees it: an integer and a real compare by value, the untyped null equals
// every null, values of other differing types are unequal. Comparing nothing is refused by the
// interpreter before it gets here.
bool vm_equal(const vm_value& left, const vm_value& right);

// The printed form of a value, as the printing natives write it: integers in decimal, reals
// in their shortest exact form with ".0" added to whole numbers ("2.5", "3.0", "1e+30"),
// true/false, strings as they are, "handle 5" or "null", "function f" or "null".
std::string vm_format_value(const vm_value& value);

// A real in its printed form (see vm_format_value).
std::string vm_format_real(float value);

} // namespace morvane
