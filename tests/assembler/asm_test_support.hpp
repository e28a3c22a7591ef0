// Helpers shared by the assembler tests: running the assembler into a captured sink, and
// writing byte strings compactly.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "assembler/assembler.hpp"
#include "support/bytes.hpp"
#include "support/diagnostics.hpp"

namespace morvane::testing {

struct assembled {
    std::string image;
    capture_sink sink;
};

inline std::unique_ptr<assembled> assemble(std::string_view text) {
    auto result = std::make_unique<assembled>();
    result->image = "not yet written"; // the assembler must clear it
    asm_assemble(text, &result->image, result->sink);
    return result;
}

// The image of a text that must assemble without a message.
inline std::string image_of(std::string_view text) {
    auto result = assemble(text);
    EXPECT_TRUE(result->sink.empty()) << "text: " << text << "\nout: " << result->sink.out()
                                      << "\nerr: " << result->sink.err();
    return result->image;
}

inline std::string bytes(std::initializer_list<unsigned> values) {
    std::string out;
    for (unsigned v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

inline std::string u32s(std::initializer_list<std::uint32_t> values) {
    std::string out;
    for (std::uint32_t v : values)
        put_u32(out, v);
    return out;
}

// Bytes as space-separated hexadecimal pairs, so that a failed comparison shows where.
inline std::string hex(std::string_view data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0)
            out += ' ';
        const auto b = static_cast<unsigned char>(data[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace morvane::testing
