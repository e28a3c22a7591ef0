// Helpers shared by the assembler tests: running the assembler into a captured sink (with the
// reference assembler beside it, which must agree), and writing byte strings compactly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "assembler/assembler.hpp"
#include "tests/assembler/reference/reference_assembler.hpp"
#include "formats/bytes.hpp"
#include "support/diagnostics.hpp"

namespace morvane::testing {

struct assembled {
    std::string image;
    capture_sink sink;
};

// Where two runs first differ, or an empty text when they agree: the image bytes, then the
// messages with their channels and order.
inline std::string difference(const assembled& a, const assembled& b) {
    if (a.image != b.image) {
        std::size_t at = 0;
        while (at < a.image.size() && at < b.image.size() && a.image[at] == b.image[at])
            ++at;
        return "images differ at byte " + std::to_string(at) + " (sizes " + std::to_string(a.image.size()) + " and " +
               std::to_string(b.image.size()) + ")";
    }
    if (a.sink.entries != b.sink.entries) {
        std::string text = "messages differ:";
        for (const assembled* run : {&a, &b}) {
            text += "\n --";
            for (const auto& [where, message] : run->sink.entries)
                text += (where == channel::out ? "\n out: " : "\n err: ") + message;
        }
        return text;
    }
    return {};
}

inline std::unique_ptr<assembled> run_assembler(void (*assembler)(std::string_view, std::string*, diagnostic_sink&),
                                                std::string_view text) {
    auto result = std::make_unique<assembled>();
    result->image = "not yet written"; // the assembler must clear it
    assembler(text, &result->image, result->sink);
    return result;
}

// Runs the assembler and the reference assembler on `text`; they must give the same image and
// the same messages on the same channels in the same order. Returns the assembler's run.
inline std::unique_ptr<assembled> assemble(std::string_view text) {
    auto result = run_assembler(asm_assemble, text);
    const auto reference = run_assembler(asm_assemble_reference, text);
    const std::string differs = difference(*result, *reference);
    EXPECT_EQ(differs, "") << "text: " << text;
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
