// The formatter: its layout on small cases, what it refuses, and the proof that matters most:
// over every script the project keeps (fixtures, examples, programs, tool cases), the
// formatted script compiles to the same container and the same messages, and formatting it
// again changes nothing.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/compile_driver.hpp"
#include "symops/source_format.hpp"
#include "tests/support/golden_files.hpp"
#include "tests/support/line_numbers.hpp"

namespace morvane {
namespace {

// An empty optional means the formatter refused the text. When asked for, messages is overwritten,
// not appended to, with standard output's text before that of the error stream.
std::optional<std::string> format(std::string_view text, std::int32_t width = 4, std::string* messages = nullptr) {
    capture_sink sink;
    auto result = format_script(text, format_options{width}, sink);
    if (messages != nullptr)
        *messages = sink.out() + sink.err();
    return result;
}

// The name becomes part of the test's name, so gtest needs it to be unique among the cases and
// free of blanks and punctuation.
struct layout_case {
    const char* name;
    std::string input;
    std::string expected;
    // Blanks per level of nesting; 0 asks for one tab per level instead.
    std::int32_t width = 4;
};

// Adds nothing of its own; TEST_P needs a named class to attach the parameters to.
class layout : public ::testing::TestWithParam<layout_case> {};

// Each case is checked twice: its input must give the expected text, and that text must come back
// unchanged. ASSERT ends the test on a refusal, since the lines after it dereference the optional.
TEST_P(layout, is_the_canonical_one) {
    const layout_case& c = GetParam();
    std::string messages;
    auto formatted = format(c.input, c.width, &messages);
    ASSERT_TRUE(formatted) << messages;
    EXPECT_EQ(*formatted, c.expected);
    // The second pass uses the same width; with another one the indentation would rightly differ.
    EXPECT_EQ(format(*formatted, c.width), *formatted) << "not idempotent";
}

// Each case gives the input, then the expected text. A comment on its own line takes the depth of
// the body it stands in, so one just before endloop lines up with the loop's statements, eight
// blanks in, not with endloop at four. A trailing comment gets one blank before it and loses the
// blanks at its end, while its wording stays. Lines holding only blanks or tabs count as empty
// ones. A missing last line end is added in the style the text uses, but a lone comment gets none.
INSTANTIATE_TEST_SUITE_P(
    source_format, layout,
    ::testing::Values(
        layout_case{"spacing_and_nesting",
                    "function   f takes integer a,real b returns integer\n"
                    "local integer array x\n"
                    "  local string s=\"a\"+\"b\"\n"
                    "if a>1 and not(b<=2.0)then\n"
                    "set x[a+1]=f(a ,b)*-2\n"
                    "elseif a==0 then\n"
                    "loop\n"
                    "exitwhen true\n"
                    "endloop\n"
                    "else\n"
                    "call g( )\n"
                    "return\n"
                    "endif\n"
                    "return a\n"
                    "endfunction",
                    "function f takes integer a, real b returns integer\n"
                    "    local integer array x\n"
                    "    local string s = \"a\" + \"b\"\n"
                    "    if a > 1 and not (b <= 2.0) then\n"
                    "        set x[a + 1] = f(a, b) * -2\n"
                    "    elseif a == 0 then\n"
                    "        loop\n"
                    "            exitwhen true\n"
                    "        endloop\n"
                    "    else\n"
                    "        call g()\n"
                    "        return\n"
                    "    endif\n"
                    "    return a\n"
                    "endfunction\n"},
        layout_case{"declarations_of_every_kind",
                    "type  clock extends handle\n"
                    "globals\n"
                    "constant integer N=$FF\n"
                    "clock array t\n"
                    "endglobals\n"
                    "constant native now takes nothing returns clock\n"
                    "native  log takes string s,integer n returns nothing\n"
                    "constant function k takes nothing returns code\n"
                    "return function k\n"
                    "endfunction\n",
                    "type clock extends handle\n"
                    "globals\n"
                    "    constant integer N = $FF\n"
                    "    clock array t\n"
                    "endglobals\n"
                    "constant native now takes nothing returns clock\n"
                    "native log takes string s, integer n returns nothing\n"
                    "constant function k takes nothing returns code\n"
                    "    return function k\n"
                    "endfunction\n"},
        layout_case{"comments_stay_with_their_lines",
                    "// header\n"
                    "function f takes nothing returns nothing   // trailing   \n"
                    "// before the local\n"
                    "local integer i=0\n"
                    "loop\n"
                    "      // before exitwhen, deeper than it\n"
                    "exitwhen i>3//no blank before\n"
                    "// closing the loop's body\n"
                    "endloop\n"
                    "// closing the function's body\n"
                    "endfunction\n"
                    "// after everything\n",
                    "// header\n"
                    "function f takes nothing returns nothing // trailing\n"
                    "    // before the local\n"
                    "    local integer i = 0\n"
                    "    loop\n"
                    "        // before exitwhen, deeper than it\n"
                    "        exitwhen i > 3 //no blank before\n"
                    "        // closing the loop's body\n"
                    "    endloop\n"
                    "    // closing the function's body\n"
                    "endfunction\n"
                    "// after everything\n"},
        layout_case{"blank_runs_become_one_and_none_at_the_ends",
                    "\n\n  \nnative a takes nothing returns nothing\n\n\n\t\nnative b takes nothing returns nothing\n"
                    "\nnative c takes nothing returns nothing\n\n\n",
                    "native a takes nothing returns nothing\n\nnative b takes nothing returns nothing\n"
                    "\nnative c takes nothing returns nothing\n"},
        layout_case{"crlf_is_kept_and_a_missing_last_line_end_added",
                    "function f takes nothing returns nothing\r\n\r\n\r\ncall g()\r\nendfunction",
                    "function f takes nothing returns nothing\r\n\r\n    call g()\r\nendfunction\r\n"},
        layout_case{"a_lone_cr_is_kept_too",
                    "native a takes nothing returns nothing\rnative b takes nothing returns nothing\r",
                    "native a takes nothing returns nothing\rnative b takes nothing returns nothing\r"},
        // A line end inside a literal is part of its value; "//" inside a literal is no comment.
        layout_case{"literals_hide_line_ends_and_comment_marks",
                    "function f takes nothing returns nothing\n"
                    "local string s=\"a // b\n  c\\\"//\"  // real comment\n"
                    "local integer q='\n'+'//xy'+'\"'\n"
                    "endfunction\n",
                    "function f takes nothing returns nothing\n"
                    "    local string s = \"a // b\n  c\\\"//\" // real comment\n"
                    "    local integer q = '\n' + '//xy' + '\"'\n"
                    "endfunction\n"},
        layout_case{"tabs_when_the_width_is_zero",
                    "function f takes nothing returns nothing\nloop\n// c\nendloop\nendfunction\n",
                    "function f takes nothing returns nothing\n\tloop\n\t\t// c\n\tendloop\nendfunction\n", 0},
        layout_case{"two_spaces", "function f takes nothing returns nothing\ncall g()\nendfunction\n",
                    "function f takes nothing returns nothing\n  call g()\nendfunction\n", 2},
        // Without declarations a script parses only when it has no line end: one comment at most.
        layout_case{"only_a_comment", "   // nothing here   ", "// nothing here"},
        layout_case{"empty", "", ""},
        layout_case{"blanks_only", " \t ", ""}),
    [](const auto& each) { return std::string(each.param.name); });

// The parser hands a long globals block over in pieces; the formatted block is still one.
TEST(source_format, a_long_globals_block_stays_one_block) {
    // Input and expected text grow side by side, differing only in blanks. Variables 0, 1000 and
    // 2000 carry a trailing comment, so comments far apart in the block must stay with their own
    // lines. The native after endglobals shows that the block closes once and in the right place.
    std::string input = "globals\n", expected = "globals\n";
    for (int i = 0; i < 3000; ++i) {
        input += "  integer   g" + std::to_string(i) + (i % 1000 == 0 ? " // note\n" : "\n");
        expected += "    integer g" + std::to_string(i) + (i % 1000 == 0 ? " // note\n" : "\n");
    }
    input += "endglobals\nnative f takes nothing returns nothing\n";
    expected += "endglobals\nnative f takes nothing returns nothing\n";
    EXPECT_EQ(format(input), expected);
}

TEST(source_format, refuses_what_does_not_parse_with_the_parsers_message) {
    struct refusal {
        std::string text;
        std::string message;
    };
    const refusal refusals[] = {
        {"function f takes nothing returns nothing\nset x = 1\nif x then\nendfunction\n", "line 4: syntax error\n"},
        {"native a takes nothing returns nothing\n\x01\n", "Unexpected character \"\x01\" at line 2\nline 2: syntax error\n"},
        // The compile stops reading at a 0 byte; formatting would hide what follows it.
        {std::string("native a takes nothing returns nothing\n\nnative b\0 x", 51),
         "line 3: a 0 byte ends the script here; not formatted\n"},
        // At the start of a line, after a CR LF and after a lone CR.
        {std::string("native a takes nothing returns nothing\r\n\0", 41),
         "line 2: a 0 byte ends the script here; not formatted\n"},
        {std::string("native a takes nothing returns nothing\r\r\0", 41),
         "line 3: a 0 byte ends the script here; not formatted\n"},
    };
    for (const refusal& r : refusals) {
        std::string messages;
        EXPECT_FALSE(format(r.text, 4, &messages)) << r.text;
        EXPECT_EQ(messages, r.message) << r.text;
    }
}

// What a compile of one script gives: the container, and the messages with their line numbers
// taken out (the layout moves lines, nothing else may change).
struct compiled {
    std::string container;
    std::string messages;
};

// Compiles the text as the only script, in mode 0. The container stays empty unless the driver
// calls the function it is given, and the test over the kept scripts reads an empty one as a
// refused compile.
compiled compile(std::string_view text) {
    capture_sink sink;
    compiled result;
    const std::array<std::string_view, 1> scripts{text};
    // The bytes arrive as a view, so they are copied into the result, which outlives the call.
    compile_scripts(scripts, 0, sink, [&](std::string_view container) {
        result.container.assign(container);
        return true;
    });
    // The separator keeps the two streams apart: without it, "ab" on one and nothing on the other
    // would equal "a" and "b", and a message that changed streams would go unnoticed.
    result.messages = testing::without_line_numbers(sink.out() + "\x1f" + sink.err());
    return result;
}

// Looks at the files directly in each folder, not in subfolders. A directory_iterator gives no
// fixed order, so nothing may depend on the order of the result, and it throws if a folder does
// not exist.
std::vector<std::filesystem::path> kept_scripts() {
    const std::filesystem::path root = MORVANE_SOURCE_DIR;
    std::vector<std::filesystem::path> scripts;
    for (const char* folder :
         {"examples", "tests/codegen/fixtures", "tests/symops/cases", "tests/vm/programs", "tests/tools/cases"}) {
        for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
            if (entry.path().extension() == ".mv")
                scripts.push_back(entry.path());
        }
    }
    return scripts;
}

// Each script is compiled alone, even if it was written to go with others. It may then give
// errors, and these must be the same before and after formatting, just as the container must be.
TEST(source_format, changes_no_script_the_project_keeps_in_meaning) {
    std::size_t formatted_count = 0;
    for (const auto& path : kept_scripts()) {
        // Adds the file's name to any failure in this round of the loop, as the checks below do
        // not give it themselves.
        SCOPED_TRACE(path.filename().string());
        const std::string text = testing::read_golden(path);
        // Compiled once, outside the loop over widths, because the original text does not depend
        // on the width.
        const compiled before = compile(text);
        // Four blanks and tabs are both tried, as indentation must not reach the container.
        for (std::int32_t width : {4, 0}) {
            std::string messages;
            auto formatted = format(text, width, &messages);
            if (!formatted) {
                // Only what the compile's parser refuses is refused, with the same message.
                EXPECT_TRUE(before.container.empty());
                // Formatting may fail only where the compile failed too, and for its syntax: an
                // empty container alone could also come from another kind of error.
                EXPECT_NE(before.messages.find("syntax error"), std::string::npos) << messages;
                continue;
            }
            // Counts formatted texts, not files: a script that formats at both widths adds 2, so
            // 51 such scripts are enough to pass the limit of 100 below.
            ++formatted_count;
            // Line numbers are already out of both messages, so a statement that moved to another
            // line does not count as a difference, but a changed, missing or reordered message
            // does.
            const compiled after = compile(*formatted);
            EXPECT_EQ(after.container, before.container);
            EXPECT_EQ(after.messages, before.messages);
            EXPECT_EQ(format(*formatted, width), *formatted) << "not idempotent";
        }
    }
    // The corpus is what makes this proof worth something.
    EXPECT_GT(formatted_count, 100u);
}

} // namespace
} // namespace morvane
