// The assembler's own lexer and parser against the reference ones (the generated lexer and
// parser): on every assembly fixture of the project, on generated texts, and on mutations of
// all of them, both assemblers must give the same image and the same messages on the same
// channels in the same order, and both lexers the same tokens, messages and line count over
// the whole text (up to its first 0 byte, where the assembler's text ends).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "asm_test_support.hpp"
#include "lex_support.hpp"
#include "line_forms.hpp"
#include "text_generators.hpp"

namespace morvane {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files with `extension` in `folder`, in name order; the folder must hold some.
std::vector<std::string> files_in(const char* folder, const char* extension) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == extension)
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> texts;
    for (const auto& path : paths)
        texts.push_back(read_file(path));
    EXPECT_FALSE(texts.empty()) << folder;
    return texts;
}

// The assembly fixtures of the assembler, the compiler and the tool, and every line form.
const std::vector<std::string>& corpus() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> all;
        for (const auto& [folder, extension] : {std::pair{MORVANE_ASM_FIXTURES, ".asm"},
                                                std::pair{MORVANE_CODEGEN_FIXTURES, ".s"},
                                                std::pair{MORVANE_TOOL_CASES, ".s"}})
            for (std::string& text : files_in(folder, extension))
                all.push_back(std::move(text));
        std::string forms;
        for (const auto& form : testing::line_forms())
            forms += form.line + "\n";
        all.push_back(forms);
        return all;
    }();
    return texts;
}

// The text with its control and high bytes escaped, for failure messages.
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n') {
            out += "\\n\n";
        } else if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out.push_back(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        }
    }
    return out;
}

struct tally {
    int accepted = 0;
    int refused = 0;
};

// Whether both assemblers and both lexers agree on `text`; a difference is a test failure that
// shows the text. Counts the text as accepted or refused.
bool agree(std::string_view text, tally* counts = nullptr) {
    const auto own = testing::run_assembler(asm_assemble, text);
    const auto reference = testing::run_assembler(asm_assemble_reference, text);
    std::string differs = testing::difference(*own, *reference);

    capture_sink own_sink, reference_sink;
    asm_context own_ctx(own_sink);
    reference_context reference_ctx(reference_sink);
    const auto own_tokens = testing::lex_text(text, own_ctx);
    const auto reference_tokens = testing::lex_reference(testing::up_to_zero(text), reference_ctx);
    if (differs.empty() && own_tokens != reference_tokens) {
        std::size_t at = 0;
        while (at < own_tokens.size() && at < reference_tokens.size() && own_tokens[at] == reference_tokens[at])
            ++at;
        differs = "tokens differ from token " + std::to_string(at);
    }
    if (differs.empty() && own_sink.entries != reference_sink.entries)
        differs = "the lexers' messages differ";
    if (differs.empty() && own_ctx.line != reference_ctx.line)
        differs = "the lexers count " + std::to_string(own_ctx.line) + " and " + std::to_string(reference_ctx.line) +
                  " lines";
    if (!differs.empty()) {
        ADD_FAILURE() << differs << "\ntext:\n" << printable(text);
        return false;
    }
    if (counts != nullptr)
        ++(own->image.empty() ? counts->refused : counts->accepted);
    return true;
}

TEST(asm_equivalence, fixtures_and_generated_texts) {
    tally counts;
    for (const std::string& text : corpus())
        ASSERT_TRUE(agree(text, &counts));
    std::mt19937 random(2024);
    for (int round = 0; round < 4000; ++round)
        ASSERT_TRUE(agree(testing::random_text(random), &counts));
    EXPECT_GT(counts.accepted, 500);
    EXPECT_GT(counts.refused, 500);
}

// What a byte is to the lexer's rules, to tell kinds of positions apart.
char byte_class(int byte) {
    if (byte < 0)
        return '|'; // before the start or past the end
    if ((byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F'))
        return 'h';
    if ((byte >= 'g' && byte <= 'z') || (byte >= 'G' && byte <= 'Z'))
        return 'a';
    if (byte >= '0' && byte <= '9')
        return '0';
    if (byte == '\t')
        return ' ';
    if (std::string_view(" \"',\\.$/_\r\n+-").find(static_cast<char>(byte)) != std::string_view::npos)
        return static_cast<char>(byte);
    return '?';
}

// Texts in which every token kind stands in the places that the grammar gives it, with every
// kind of line end, blank and comment lines and escapes.
const std::vector<std::string> mutation_seeds = {
    "beginfunction \"f\\t\\\"x\" , integer\r\n"
    "local integer array , \"a\\\\b\"\n"
    "\n"
    "loadliteral real , 1.5e-3, r0a // c\r"
    "loadliteral integer , 'ab_d', rFf\n"
    "loadliteral boolean , true, r1\n"
    "stackpopn 0x01\n"
    "jt r01 , $1f\n"
    "label 0x000000010\n"
    "add ra , rb , rc\n"
    "\t endfunction \t\n",
    "callfunc \"two\nlines\"\n"
    "loadliteral string , \"\", r00\n"
    "loadliteral integer , .5, r02\n"
    "loadliteral handle , 0, r03\n"
    "jmp 07\r\n",
    // tokens at their length limits
    "jmp $12345678\n"
    "jf rff , 0x0012345678\n"
    "loadliteral integer , 'wxyz', r00\n"
    "loadliteral real , 16777215.5, r00\n"
    "label 2147483647\n",
};

// Every byte value put in place of, and inserted before, one byte of each kind of position:
// the byte before, the byte there and the byte after it, by class, and whether it stands
// inside a string literal. Also every byte appended at the end.
TEST(asm_equivalence, every_byte_at_every_kind_of_position) {
    for (const std::string& seed : mutation_seeds) {
        ASSERT_TRUE(agree(seed));
        std::map<std::tuple<char, char, char, bool>, std::size_t> positions;
        bool in_string = false;
        for (std::size_t i = 0; i < seed.size(); ++i) {
            const auto at = [&](std::size_t j) {
                return j < seed.size() ? static_cast<unsigned char>(seed[j]) : -1;
            };
            positions.emplace(std::tuple{byte_class(i > 0 ? at(i - 1) : -1), byte_class(at(i)), byte_class(at(i + 1)),
                                         in_string},
                              i);
            if (seed[i] == '"' && (i == 0 || seed[i - 1] != '\\'))
                in_string = !in_string;
        }
        ASSERT_GT(positions.size(), 40u);
        for (const auto& [kind, i] : positions) {
            for (int byte = 0; byte < 256; ++byte) {
                const char c = static_cast<char>(byte);
                std::string replaced = seed;
                replaced[i] = c;
                ASSERT_TRUE(agree(replaced));
                std::string inserted = seed;
                inserted.insert(inserted.begin() + static_cast<std::ptrdiff_t>(i), c);
                ASSERT_TRUE(agree(inserted));
            }
        }
        for (int byte = 0; byte < 256; ++byte)
            ASSERT_TRUE(agree(seed + static_cast<char>(byte)));
    }
}

// Lines spelled as the compiler spells them, which the reader takes whole when enough of the
// text follows, one of every element kind: each byte of each line (its line feed included)
// replaced by every byte, every byte inserted before it, the byte deleted, and the line cut
// after it. The line is followed by lines the reader takes whole again, and is also read with
// just the 64 bytes that let the reader take it whole (the room it has then checks nothing of
// its fixed-size operands). Every edit leaves a line that is either still spelled so or must
// be read token by token, and both ways give what the reference gives.
TEST(asm_equivalence, every_edit_of_lines_spelled_as_the_compiler_spells_them) {
    const char* const spelled[] = {
        "beginfunction \"MoveBonus9\" , integer",
        "stackwritevar boolean array , r04 , \"whichArmor0\"",
        "local string , \"s\"",
        "loadliteral integer , 52049, r05",
        "loadliteral real , 388.45, r01",
        "loadliteral real , 1677.7216, r02", // digits of 2^24: just too many for the one-pass reading
        "loadliteral string , \"wave\\n 43\", r03",
        "loadliteral boolean , false, r0a",
        "loadvar integer , \"whichOwner1\" , r09",
        "loadarray handle , \"arr\" , r02 , r03",
        "writevar r04 , \"gUnitRange2\"",
        "stackpush r0b",
        "stackpopn 0x02",
        "callnative \"IsUnitAlive\"",
        "div r0a , r0b , r0b",
        "jf r02 , 17",
        "label 4096",
        "jmp 987654321",
        "loadliteral void , 0, r00",
        "endfunction",
    };
    constexpr std::size_t room = 64; // what the reader needs left to take a line whole
    std::string after;
    while (after.size() < room)
        after += "stackpop r01\n";
    // `before`: spelled lines in front of the edited one, which is then read right after them,
    // with no return to the run's loop when it is a line that often follows the last of them;
    // the text is also cut where the edited line has just the room to be read whole, or a byte
    // less.
    const auto both = [&](const std::string& before, const std::string& edited, tally& counts) {
        const std::string text = before + edited + after;
        const std::string_view view(text);
        return agree(text, &counts) && agree(view.substr(0, before.size() + room), &counts) &&
               (before.empty() || agree(view.substr(0, before.size() + room - 1), &counts));
    };
    const auto every_edit = [&](const std::string& before, const char* line, tally& counts) {
        const std::string text = std::string(line) + "\n";
        if (!both(before, text, counts))
            return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string replaced = text;
                replaced[i] = static_cast<char>(byte);
                if (!both(before, replaced, counts))
                    return false;
                std::string inserted = text;
                inserted.insert(inserted.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char>(byte));
                if (!both(before, inserted, counts))
                    return false;
            }
            if (!both(before, text.substr(0, i) + text.substr(i + 1), counts) ||
                !agree(before + text.substr(0, i + 1), &counts))
                return false;
        }
        return true;
    };
    tally counts;
    for (const char* line : spelled)
        ASSERT_TRUE(every_edit("", line, counts)) << line;
    EXPECT_GT(counts.accepted, 1000);
    EXPECT_GT(counts.refused, 100000);
    // The same edits of lines that often follow another, after such a line.
    const std::pair<const char*, const char*> pairs[] = {
        {"stackpush r0b\n", "loadliteral integer , 52049, r05"},
        {"stackpush r0b\n", "loadvar integer , \"whichOwner1\" , r09"},
        {"loadliteral real , 388.45, r01\n", "stackpush r0b"},
        {"callfunc \"MoveBonus9\"\n", "stackpopn 0x02"},
        {"jmp 987654321\n", "label 4096"},
    };
    tally followed;
    for (const auto& [before, line] : pairs)
        ASSERT_TRUE(every_edit(before, line, followed)) << before << line;
    EXPECT_GT(followed.accepted, 500);
    EXPECT_GT(followed.refused, 30000);
}

// Every prefix of every text; every line doubled, and joined to the next one; the line ends
// replaced by others, and line ends put anywhere.
TEST(asm_equivalence, truncations_doubled_lines_and_line_ends) {
    std::mt19937 random(77);
    std::vector<std::string> texts = corpus();
    texts.insert(texts.end(), mutation_seeds.begin(), mutation_seeds.end());
    const char* const line_ends[] = {"\n", "\r\n", "\r", "\n\r", "\r\r", "\n\n", ""};
    for (const std::string& text : texts) {
        for (std::size_t length = 0; length < text.size(); ++length)
            ASSERT_TRUE(agree(std::string_view(text).substr(0, length)));

        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        for (std::size_t l = 0; l < lines.size(); ++l) {
            std::string doubled, joined;
            for (std::size_t k = 0; k < lines.size(); ++k) {
                doubled += lines[k] + "\n";
                if (k == l)
                    doubled += lines[k] + "\n";
                joined += lines[k] + (k == l ? " " : "\n");
            }
            ASSERT_TRUE(agree(doubled));
            ASSERT_TRUE(agree(joined));
        }

        for (int round = 0; round < 20; ++round) {
            std::string mixed;
            for (const std::string& line : lines)
                mixed += line + line_ends[random() % std::size(line_ends)];
            ASSERT_TRUE(agree(mixed));
            std::string broken = text;
            broken.insert(random() % (broken.size() + 1), random() % 2 ? "\n" : "\r");
            ASSERT_TRUE(agree(broken));
        }
    }
}

// A few random edits at a time: bytes replaced, inserted or deleted (bytes that matter to the
// rules, or any byte), stretches deleted, repeated or moved.
TEST(asm_equivalence, random_edits) {
    std::mt19937 random(4242);
    const std::string significant = "\"'\\,.$/_0123456789abcdefxXrRe+- \t\r\n";
    const std::vector<std::string>& texts = corpus();
    for (int round = 0; round < 6000; ++round) {
        std::string text = texts[random() % texts.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            const std::size_t length = std::min<std::size_t>(1 + random() % 12, text.size() - at);
            const char byte =
                random() % 2 ? significant[random() % significant.size()] : static_cast<char>(random() % 256);
            switch (random() % 6) {
            case 0: text[at] = byte; break;
            case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
            case 2: text.erase(at, 1); break;
            case 3: text.erase(at, length); break;
            case 4: text.insert(at, text.substr(at, length)); break;
            default: {
                const std::string piece = text.substr(at, length);
                text.erase(at, length);
                text.insert(random() % (text.size() + 1), piece);
                break;
            }
            }
        }
        ASSERT_TRUE(agree(text));
    }
}


// The text cut before each offset in `cuts` (ascending), assembled a piece at a time: the image,
// or nothing when the pieces gave up.
std::optional<std::string> assemble_in_pieces(std::string_view text, const std::vector<std::size_t>& cuts) {
    asm_piecewise pieces;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        if (!pieces.add(text.substr(from, cut - from)))
            return std::nullopt;
        from = cut;
    }
    if (!pieces.add(text.substr(from)))
        return std::nullopt;
    asm_image image;
    if (!pieces.finish(image))
        return std::nullopt;
    return image.release_bytes();
}

// After every line end, in text order.
std::vector<std::size_t> line_end_cuts(std::string_view text) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
        cuts.push_back(at + 1);
    return cuts;
}

// Whether the pieces agree with the whole text: either they give up, or the whole text is
// assembled without a message into their image. Counts the texts that they read.
bool pieces_agree(std::string_view text, const std::vector<std::size_t>& cuts, int& read) {
    const std::optional<std::string> image = assemble_in_pieces(text, cuts);
    if (!image)
        return true;
    const auto whole = testing::run_assembler(asm_assemble, text);
    if (*image != whole->image || !whole->sink.empty()) {
        ADD_FAILURE() << "the pieces gave an image that the whole text does not\ntext:\n" << printable(text);
        return false;
    }
    ++read;
    return true;
}

// String operands are passed eight bytes at a time and type operands found by their first byte,
// each with a slower way near the text's end: every byte that stops a string's run (a quote, a
// backslash with a good or a bad escape letter, a 0 byte), and bytes that do not, at every
// offset of strings of up to 20 bytes; type words followed by every kind of byte; each line
// also cut short at every length, so that the text ends within those eight bytes.
TEST(asm_equivalence, string_runs_and_type_words_at_every_offset) {
    const std::string specials[] = {"\"", "\\", "\\n", "\\\"", "\\q", std::string(1, '\0'),
                                    "\n", "\x80", "\xff", "\\\\"};
    std::vector<std::string> lines;
    for (std::size_t length = 0; length <= 20; ++length)
        for (std::size_t at = 0; at <= length; ++at)
            for (const std::string& special : specials) {
                std::string name(length, 'n');
                name.insert(at, special);
                lines.push_back("loadvar integer , \"" + name + "\" , r01\nreturn\n");
            }
    for (const char* type : {"void", "unknown", "integer", "real", "code", "boolean", "string", "handle"})
        for (const char* after : {"", " ", ",", "_", "x", "9", " array", "array", "\n", "\t"}) {
            lines.push_back(std::string("loadvar ") + type + after + " , \"v\" , r01\n");
            lines.push_back(std::string("local ") + type + after + " , \"v\"\n");
        }
    lines.push_back("loadvar iinteger , \"v\" , r01\n");
    lines.push_back("loadvar Integer , \"v\" , r01\n");
    tally counts;
    for (const std::string& line : lines)
        for (std::size_t cut = 0; cut <= line.size(); ++cut)
            ASSERT_TRUE(agree(std::string_view(line).substr(0, cut), &counts));
    EXPECT_GT(counts.accepted, 1000);
    EXPECT_GT(counts.refused, 10000);
}

// Whatever the text and wherever it is cut (in tokens, in string literals that hold line ends,
// before a 0 byte), the pieces never give an image that the whole text would not.
TEST(asm_piecewise, never_differs_from_the_whole_text) {
    std::mt19937 random(99);
    std::vector<std::string> texts = corpus();
    texts.insert(texts.end(), mutation_seeds.begin(), mutation_seeds.end());
    // Two instructions on one line are refused, however the line is cut.
    for (const char* joined : {"jmp 07 jmp 08\n", "label 1 label 2\n", "return return\n",
                               "loadliteral integer , 1, r01 add r01 , r01 , r02\n"})
        texts.emplace_back(joined);
    // The corpus and the seeds are also cut at every single position (the short ones).
    const std::size_t cut_everywhere = texts.size();
    for (int round = 0; round < 3000; ++round)
        texts.push_back(testing::random_text(random));
    for (int round = 0; round < 2000; ++round) {
        std::string text = corpus()[random() % corpus().size()];
        if (text.empty())
            continue;
        text.insert(random() % text.size(), random() % 2 ? "\"" : (random() % 2 ? std::string(1, '\0') : "\n"));
        texts.push_back(std::move(text));
    }
    int read = 0;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const std::string& text = texts[t];
        ASSERT_TRUE(pieces_agree(text, line_end_cuts(text), read));
        std::vector<std::size_t> cuts;
        for (int k = 0; k < 3 && !text.empty(); ++k)
            cuts.push_back(random() % (text.size() + 1));
        std::sort(cuts.begin(), cuts.end());
        ASSERT_TRUE(pieces_agree(text, cuts, read));
        for (std::size_t at = 0; t < cut_everywhere && at <= text.size() && text.size() < 2000; ++at)
            ASSERT_TRUE(pieces_agree(text, {at}, read));
    }
    EXPECT_GT(read, 2000);
}

// The compiler's texts, which the pieces are made for, are read whole-line pieces at a time
// whatever the line ends at which they are cut; only a cut inside a string literal that holds a
// line end stops them.
TEST(asm_piecewise, reads_the_compilers_texts_cut_at_their_line_ends) {
    int read = 0;
    for (const std::string& text : files_in(MORVANE_CODEGEN_FIXTURES, ".s")) {
        if (testing::run_assembler(asm_assemble, text)->image.empty())
            continue;
        std::vector<std::size_t> cuts;
        bool in_string = false;
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (text[at] == '"')
                in_string = !in_string;
            else if (in_string && text[at] == '\\')
                ++at;
            else if (!in_string && text[at] == '\n')
                cuts.push_back(at + 1);
        }
        const std::optional<std::string> image = assemble_in_pieces(text, cuts);
        ASSERT_TRUE(image.has_value()) << printable(text);
        EXPECT_EQ(*image, testing::run_assembler(asm_assemble, text)->image);
        ++read;
    }
    EXPECT_GT(read, 10);
}

} // namespace
} // namespace morvane
