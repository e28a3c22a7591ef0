// Type codes: the one byte that stands for a type everywhere after the front end, in the symbol
// table, the compile visitor, the assembly text and the output container. Every type a script
// declares is a handle to the type checker, so thirteen named types cover everything.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvane {

namespace type_codes {
inline constexpr std::uint8_t void_type = 0; // "returns nothing", and a type name that names no type
// Code 1 is never produced.
inline constexpr std::uint8_t unknown = 2; // a null with no expected type; "no particular type expected"
inline constexpr std::uint8_t code = 3;
inline constexpr std::uint8_t integer = 4;
inline constexpr std::uint8_t real = 5;
inline constexpr std::uint8_t string = 6;
inline constexpr std::uint8_t handle = 7; // also every declared type
inline constexpr std::uint8_t boolean = 8;
inline constexpr std::uint8_t integer_array = 9;
inline constexpr std::uint8_t real_array = 10;
inline constexpr std::uint8_t string_array = 11;
inline constexpr std::uint8_t handle_array = 12; // also an array of any declared type
inline constexpr std::uint8_t boolean_array = 13;
} // namespace type_codes

// The output container and the assembler read these numbers back.
static_assert(type_codes::code == 3 && type_codes::handle == 7 && type_codes::boolean == 8 &&
              type_codes::integer_array == 9 && type_codes::boolean_array == 13);

// Name text of a code, as written in assembly lines and messages: "void", "code", "integer",
// ..., "boolean array"; "unknown" for 1, 2 and every code from 14 on.
std::string_view type_word(std::uint8_t code);

// Result of the type look-ups: a found flag and a code (0 when not found).
struct type_lookup {
    bool found = false;
    std::uint8_t code = type_codes::void_type;

    friend bool operator==(const type_lookup&, const type_lookup&) = default;
};

// The element type of an array code (9..13 give 4..8, found); any other code gives not found, 0.
type_lookup element_type(std::uint8_t code);

// The code itself, or its element type when it is an array code.
inline std::uint8_t scalar_type(std::uint8_t code) {
    type_lookup element = element_type(code);
    return element.found ? element.code : code;
}

} // namespace morvane
