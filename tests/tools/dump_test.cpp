// The dump's own logic in-process: the assembly line split, symbol kinds, the placement of
// records in the code, and random mutations of real containers through every listing.
#include <gtest/gtest.h>

#include <random>

#include "assembler/assembler.hpp"
#include "driver/compile_driver.hpp"
#include "formats/bytes.hpp"
#include "tool_runner.hpp"
#include "tools/container_dump.hpp"

namespace morvane::tools {
namespace {

namespace fs = std::filesystem;

TEST(dump_assembly_lines, counts_lines_as_the_compiler_does) {
    struct split_case {
        std::string text;
        std::vector<std::string> lines;
    };
    const split_case cases[] = {
        {"", {}},
        {"return\nlabel 1\n", {"return", "label 1"}},
        {"return", {"return"}},
        // The empty line after endfunction belongs to it; a second one is a line of its own.
        {"return\nendfunction\n\n", {"return", "endfunction"}},
        {"endfunction\n\n\n", {"endfunction", ""}},
        {"return\n\n", {"return", ""}},
        // A line feed inside a string literal ends no line, nor one after an escaped quote.
        {"loadliteral string , \"a\nb\", r01\nreturn\n", {"loadliteral string , \"a\nb\", r01", "return"}},
        {"loadliteral string , \"a\\\"\nb\", r01\n", {"loadliteral string , \"a\\\"\nb\", r01"}},
        // A quote inside a character literal opens no string; a line feed inside one ends no line.
        {"loadliteral integer , '\"', r01\nloadliteral string , \"x\", r02\n",
         {"loadliteral integer , '\"', r01", "loadliteral string , \"x\", r02"}},
        {"loadliteral integer , '\n', r01\nreturn\n", {"loadliteral integer , '\n', r01", "return"}},
        {"loadliteral integer , 'a\nbc', r01\n", {"loadliteral integer , 'a\nbc', r01"}},
        // A quote that starts no literal (unterminated, or a bad escape) is an ordinary byte.
        {"label \"x\nreturn\n", {"label \"x", "return"}},
        {"\"a\\q\nb\"\n", {"\"a\\q", "b\""}},
        {"'ab'\nx'\n", {"'ab'", "x'"}},
        {"'ab'\n'\nx'\n", {"'ab'\n'", "x'"}}, // the second and third quotes hold a line feed
    };
    for (const split_case& c : cases) {
        std::vector<std::string> lines;
        for (std::string_view line : dump_assembly_lines(c.text))
            lines.emplace_back(line);
        EXPECT_EQ(lines, c.lines) << "text: " << dump_printable(c.text);
    }
}

TEST(dump_symbol_kind, tells_what_the_container_allows) {
    function_record_map records;
    records.entry("f").push_back({"function f takes nothing returns nothing\n", 0, 1, "beginfunction \"f\" , void\n"});
    records.entry("n").push_back({"native function n takes nothing returns nothing\n", 0, 0, ""});
    records.entry("k").push_back({"constant native function k takes nothing returns real\n", 0, 0, ""});
    std::vector<container_symbol> symbols = {
        {"unit", false, 0}, {"count", false, 4}, {"f", false, 0}, {"n", false, 0}, {"k", true, 5}};
    std::string bytes;
    write_container(bytes, "", records, symbols);
    std::string error;
    auto input = dump_decode(bytes, error);
    ASSERT_TRUE(input) << error;
    std::vector<std::string> kinds;
    for (const container_symbol& symbol : input->contents.symbols)
        kinds.emplace_back(dump_kind_name(dump_symbol_kind(symbol, input->contents)));
    EXPECT_EQ(kinds, (std::vector<std::string>{"type", "variable", "function", "native", "native"}));
}

decoded_image assemble(std::string_view text) {
    capture_sink sink;
    std::string image;
    asm_assemble(text, &image, sink);
    EXPECT_FALSE(image.empty()) << sink.out() << sink.err();
    image_read_result read = asm_read_image(image);
    EXPECT_TRUE(read.ok()) << read.error;
    return read.image;
}

TEST(dump_function_start, places_records_only_where_they_tile_the_code) {
    // Two bodies of f (declared twice) and a load of a variable that is also called f: the
    // records belong to the last beginfunction "f", at instruction 4.
    const decoded_image image = assemble("beginfunction \"f\" , void\nreturn\nendfunction\n\n"
                                         "global integer , \"g\"\n"
                                         "beginfunction \"f\" , void\nloadvar integer , \"f\" , r01\nreturn\n"
                                         "endfunction\n\n"
                                         "beginfunction \"open\" , void\nreturn\n");
    const record_list tiling = {{"function f takes nothing returns nothing\n", 0, 2, ""}, {"endfunction\n", 2, 2, ""}};
    struct placement_case {
        const char* what;
        std::string name;
        record_list records;
        std::optional<std::uint32_t> start;
        std::string reason;
    };
    const placement_case cases[] = {
        {"the last body of the name", "f", tiling, 4, ""},
        {"a name without code", "g", tiling, std::nullopt, "its code is not in the image"},
        {"records with a gap", "f", {{"a\n", 0, 1, ""}, {"b\n", 2, 2, ""}}, std::nullopt,
         "its records do not follow each other"},
        {"records that do not start at the first line", "f", {{"a\n", 1, 3, ""}}, std::nullopt,
         "its records do not follow each other"},
        {"records counting other lines than the code has", "f", {{"a\n", 0, 3, ""}}, std::nullopt,
         "its records count 3 lines, its code has 4 instructions"},
        {"a body without its endfunction", "open", {{"a\n", 0, 2, ""}}, std::nullopt,
         "its beginfunction at instruction 8 has no endfunction"},
    };
    for (const placement_case& c : cases) {
        std::string reason;
        EXPECT_EQ(dump_function_start(image, c.name, c.records, reason), c.start) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }
}

TEST(dump_instruction, resolves_names_and_labels_through_the_tables) {
    const decoded_image image = assemble("jmp 7\nloadliteral real , 1.5, r01\nloadliteral boolean , true, r02\n"
                                         "loadliteral integer , '\xff', r03\nloadliteral string , \"a\\tb\", r04\n"
                                         "label 3\njf r01 , 3\nstackpopn 0x1ff\n");
    const std::pair<std::string, std::string> expected[] = {
        {"jmp 7", "label 7 is not placed"},
        {"loadliteral real , 1.5, r01", ""},
        {"loadliteral boolean , true, r02", ""},
        {"loadliteral integer , -1, r03", ""},
        {"loadliteral string , \"a\\tb\", r04", ""},
        {"label 3", ""},
        {"jf r01 , 3", "to instruction 5"},
        {"stackpopn 0xff", ""},
    };
    ASSERT_EQ(image.code.size(), std::size(expected));
    for (std::uint32_t i = 0; i < image.code.size(); ++i) {
        rendered_instruction shown = dump_instruction(image, i);
        EXPECT_EQ(shown.text, expected[i].first);
        EXPECT_EQ(shown.note, expected[i].second) << shown.text;
    }
}

std::string compile_files(const std::vector<std::string>& paths, std::int32_t mode = 0) {
    std::vector<std::string> texts;
    for (const std::string& path : paths)
        texts.push_back(testing::read_golden(fs::path(MORVANE_SOURCE_DIR) / path));
    std::vector<std::string_view> views(texts.begin(), texts.end());
    capture_sink sink;
    std::string container;
    compile_scripts(views, mode, sink, [&](std::string_view bytes) {
        container.assign(bytes);
        return true;
    });
    EXPECT_FALSE(container.empty()) << sink.out() << sink.err();
    return container;
}

// Every listing of every mutation either works or gives one line of reason; under the
// sanitizers a read out of bounds or a leak fails the test by itself.
TEST(dump_decode, survives_random_mutations_of_real_containers) {
    const std::string originals[] = {
        compile_files({"examples/natives.mv", "examples/program.mv"}),
        compile_files({"tests/tools/cases/library.mv", "tests/tools/cases/strings.mv"}, 1),
        compile_files({"tests/tools/cases/bad-assembler.mv"}),
    };
    std::mt19937 random(20240611);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    int decoded = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = originals[below(std::size(originals))];
        for (std::size_t edits = 1 + below(3); edits > 0 && !bytes.empty(); --edits) {
            const std::size_t at = below(bytes.size());
            switch (below(6)) {
            case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8))); break;
            case 1: bytes[at] = static_cast<char>(below(2) == 0 ? 0 : 0xFF); break;
            case 2: bytes.resize(at); break;
            case 3: bytes.insert(at, 1, static_cast<char>(below(256))); break;
            case 4: bytes.erase(at, 1 + below(8)); break;
            case 5: {
                // A u32 field (count, offset, index or length) set to something near a limit.
                const std::uint32_t values[] = {0, 1, 2, 7, 0x7FFFFFFF, 0xFFFFFFFF, static_cast<std::uint32_t>(at)};
                std::string word;
                put_u32(word, values[below(std::size(values))]);
                bytes.replace(at, std::min<std::size_t>(4, bytes.size() - at), word);
                break;
            }
            }
        }
        std::string error;
        auto input = dump_decode(bytes, error);
        if (!input) {
            ++refused;
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            continue;
        }
        ++decoded;
        EXPECT_TRUE(dump_text(*input, true).starts_with("container: " + std::to_string(bytes.size()) + " byte"));
        EXPECT_FALSE(dump_text(*input, false).empty());
        EXPECT_TRUE(dump_json(*input).ends_with("}\n"));
    }
    // Both paths must have been exercised for the test to mean anything.
    EXPECT_GT(decoded, 100);
    EXPECT_GT(refused, 100);
}

} // namespace
} // namespace morvane::tools
