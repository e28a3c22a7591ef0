// Type words and element types.
#include "symbols/type_codes.hpp"

namespace morvane {

// Translates type codes for the rest of the compiler: a switch turns a code into its word, and a
// fixed offset turns an array code into its element code. Both functions keep no state and accept
// any byte.
std::string_view type_word(std::uint8_t code) {
    switch (code) {
    case type_codes::void_type: return "void";
    case type_codes::code: return "code";
    case type_codes::integer: return "integer";
    case type_codes::real: return "real";
    case type_codes::string: return "string";
    case type_codes::handle: return "handle";
    case type_codes::boolean: return "boolean";
    case type_codes::integer_array: return "integer array";
    case type_codes::real_array: return "real array";
    case type_codes::string_array: return "string array";
    case type_codes::handle_array: return "handle array";
    case type_codes::boolean_array: return "boolean array";
    default: return "unknown";
    }
}

// The offset is 9 - 4 = 5, so 12 gives 7 and 13 gives 8.
type_lookup element_type(std::uint8_t code) {
    // The array codes 9..13 follow the scalar codes 4..8 in the same order.
    if (code >= type_codes::integer_array && code <= type_codes::boolean_array)
        return {true, static_cast<std::uint8_t>(code - (type_codes::integer_array - type_codes::integer))};
    // The default flag tells "no element type" apart from a real answer, which scalar_type relies
    // on.
    return {};
}

} // namespace morvane
