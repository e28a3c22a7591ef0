// The analysis over small calls: each case gives scripts (the host's marked), -W flags and the
// warnings expected, each as "SCRIPT:LINE:COL name: message", with " (see SCRIPT:LINE:COL)"
// for its related position and "error " before a warning made an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/analyse.hpp"

namespace morvane {
namespace {

std::string position(std::size_t script, const source_span& span) {
    return std::to_string(script) + ":" + std::to_string(span.first.line) + ":" + std::to_string(span.first.column);
}

std::string describe(const diagnostic& d) {
    std::string text = d.level == severity::error ? "error " : "";
    text += position(d.script, d.span) + " " + std::string(kind_of(d.code).name) + ": " + d.message;
    for (const std::string& line : d.continuation)
        text += " / " + line;
    if (d.related)
        text += " (see " + position(d.related->script, d.related->span) + ")";
    return text;
}

struct analysis_case {
    const char* name;
    std::vector<std::string> scripts;
    std::vector<std::string> flags; // after -W
    std::vector<std::string> expected;
    std::vector<std::size_t> system = {}; // indices of the host's scripts
};

std::vector<std::string> run(const analysis_case& c) {
    warning_options options = warning_options::defaults();
    for (const std::string& flag : c.flags) {
        std::string error;
        EXPECT_TRUE(options.apply(flag, error)) << flag << ": " << error;
    }
    std::vector<script_text> scripts;
    for (std::size_t i = 0; i < c.scripts.size(); ++i)
        scripts.push_back({c.scripts[i], std::find(c.system.begin(), c.system.end(), i) != c.system.end()});
    std::vector<std::string> found;
    for (const diagnostic& d : analyse(scripts, options)) {
        EXPECT_EQ(d.origin, diagnostic_origin::script);
        found.push_back(describe(d));
    }
    return found;
}

const std::vector<analysis_case> cases = {
    {"names resolve as in the compile: a global declared earlier wins over a parameter or local",
     {"globals\n"
      "    integer early = 1\n"
      "endglobals\n"
      "function f takes integer early returns integer\n"
      "    return early\n"
      "endfunction\n"
      "function g takes integer g returns integer\n"
      "    local integer late = 2\n"
      "    local integer f = 3\n"
      "    return late + f\n"
      "endfunction\n"
      "globals\n"
      "    integer late = 3\n"
      "endglobals\n"},
     {},
     {"0:4:26 shadowed-local: parameter early is refused: the global early is used in its place (see 0:2:13)",
      "0:7:26 shadowed-local: parameter g is refused: the function g itself is used in its place (see 0:7:10)",
      "0:9:19 shadowed-local: local f is refused: the function f is used in its place (see 0:4:10)"}},
    {"the symbol table grows across scripts",
     {"globals\n    integer shared\nendglobals\n",
      "function f takes nothing returns nothing\n    local integer shared\n    set shared = 1\nendfunction\n"},
     {},
     {"1:2:19 shadowed-local: local shared is refused: the global shared is used in its place (see 0:2:13)"}},
    {"a global is used when any later script reads it; the host's scripts draw nothing",
     {"globals\n    integer unread_host\n    integer used\nendglobals\n"
      "function hook takes integer reason returns nothing\n    return 1\nendfunction\n",
      "globals\n    integer mine\n    integer read_later\nendglobals\n",
      "function f takes nothing returns integer\n    return used + read_later\nendfunction\n"},
     {"all"},
     {"1:2:13 unused-global: global mine is never read"},
     {0}},
    {"nothing is reported for a script that does not parse, nor past it, nor any unused global",
     {"globals\n    integer unread\nendglobals\n"
      "function f takes nothing returns nothing\n    local integer x = \"s\"\n    set unread = x\nendfunction\n",
      "function g takes nothing returns nothing\n    local integer y = \"s\"\n    set y = = 1\nendfunction\n",
      "function h takes nothing returns nothing\n    local integer z = \"s\"\nendfunction\n"},
     {"all"},
     {"0:5:23 assignment-type: initialising integer x with string"}},
    {"a script with compile errors keeps its warnings and ends the analysis",
     {"function f takes nothing returns integer\n    local integer x = \"s\"\n    return missing\nendfunction\n",
      "function g takes nothing returns nothing\n    local integer y = \"s\"\nendfunction\n"},
     {},
     {"0:2:23 assignment-type: initialising integer x with string"}},
    {"integer literals saturate past 2147483647 in every base; character literals wrap instead",
     {"globals\n"
      "    integer a = 2147483647\n"
      "    integer b = 2147483648\n"
      "    integer c = $7FFFFFFF\n"
      "    integer d = $80000000\n"
      "    integer e = 0x80000000\n"
      "    integer f = 017777777777\n"
      "    integer g = 020000000000\n"
      "    integer h = 'abcd'\n"
      "    integer i = 99999999999999999999\n"
      "    integer j = -2147483647\n"
      "endglobals\n"},
     {},
     {"0:3:17 integer-saturated: integer literal 2147483648 is beyond 2147483647 and becomes 2147483647",
      "0:5:17 integer-saturated: integer literal $80000000 is beyond 2147483647 and becomes 2147483647",
      "0:6:17 integer-saturated: integer literal 0x80000000 is beyond 2147483647 and becomes 2147483647",
      "0:8:17 integer-saturated: integer literal 020000000000 is beyond 2147483647 and becomes 2147483647",
      "0:10:17 integer-saturated: integer literal 99999999999999999999 is beyond 2147483647 and becomes "
      "2147483647"}},
    {"a real literal loses precision when single precision does not give its digits back",
     {"globals\n"
      "    real a = 0.1\n"
      "    real b = 3.1415927\n"
      "    real c = 3.14159265\n"
      "    real d = 16777216.0\n"
      "    real e = 16777217.0\n"
      "    real f = 1e39\n"
      "    real g = 1e-46\n"
      "    real h = 1.5e-45\n"
      "    real i = 100000000.0\n"
      "    real j = .5\n"
      "    real k = 0.0\n"
      "    real l = 1e38\n"
      "    real m = 0.3333333333\n"
      "endglobals\n"},
     {"real-precision"},
     {"0:4:14 real-precision: real literal 3.14159265 becomes 3.14159274 in single precision",
      "0:6:14 real-precision: real literal 16777217.0 becomes 16777216 in single precision",
      "0:7:14 real-precision: real literal 1e39 becomes infinity in single precision",
      "0:8:14 real-precision: real literal 1e-46 becomes 0 in single precision",
      "0:9:14 real-precision: real literal 1.5e-45 becomes 1.40129846e-45 in single precision",
      "0:14:14 real-precision: real literal 0.3333333333 becomes 0.333333343 in single precision"}},
    {"the compile's own conversions are no mismatch; void counts only from a call",
     {"type unit extends handle\n"
      "native tick takes nothing returns nothing\n"
      "function ratio takes integer i returns real\n"
      "    local real r = 1\n"
      "    local integer n = 2\n"
      "    set r = i + 1\n"
      "    set r = (i)\n"
      "    set n = r\n"
      "    set n = \"a\" + \"b\"\n"
      "    return i\n"
      "endfunction\n"
      "function none takes nothing returns unit\n"
      "    return null\n"
      "endfunction\n"
      "function wrong takes nothing returns integer\n"
      "    loop\n"
      "        exitwhen tick()\n"
      "    endloop\n"
      "    return tick()\n"
      "endfunction\n"},
     {},
     {"0:8:13 assignment-type: assigning real to integer n",
      "0:9:13 assignment-type: assigning string to integer n",
      "0:17:18 exitwhen-type: exitwhen condition is nothing, not boolean",
      "0:19:12 return-type: returning nothing from function wrong, which returns integer"}},
    {"messages name a type as it was declared",
     {"type unit extends handle\n"
      "globals\n"
      "    unit u\n"
      "    unit array us\n"
      "endglobals\n"
      "function f takes nothing returns unit\n"
      "    local unit v = 1\n"
      "    set u = 2\n"
      "    set us[0] = \"x\"\n"
      "    return 4\n"
      "endfunction\n"},
     {},
     {"0:7:20 assignment-type: initialising unit v with integer",
      "0:8:13 assignment-type: assigning integer to unit u",
      "0:9:17 assignment-type: assigning string to unit element of us",
      "0:10:12 return-type: returning integer from function f, which returns unit"}},
    {"control flow: the end of a function, loops that never end, statements that never run",
     {"function a takes boolean c returns integer\n"
      "    if c then\n"
      "        return 1\n"
      "    endif\n"
      "endfunction\n"
      "function b takes boolean c returns integer\n"
      "    if c then\n"
      "        return 1\n"
      "    else\n"
      "        return 2\n"
      "    endif\n"
      "    set c = false\n"
      "    set c = true\n"
      "endfunction\n"
      "function d takes boolean c returns integer\n"
      "    loop\n"
      "        loop\n"
      "            exitwhen c\n"
      "        endloop\n"
      "        loop\n"
      "            exitwhen c\n"
      "            return 1\n"
      "        endloop\n"
      "    endloop\n"
      "endfunction\n"
      "function e takes boolean c returns nothing\n"
      "    exitwhen c\n"
      "    loop\n"
      "        exitwhen false\n"
      "        loop\n"
      "            exitwhen c\n"
      "        endloop\n"
      "    endloop\n"
      "    set c = true\n"
      "endfunction\n"},
     {"all"},
     {"0:5:1 missing-return: the end of function a, which returns integer, can be reached without a return",
      "0:12:5 unreachable-code: statement can never run: it follows an if whose every branch leaves",
      "0:28:5 endless-loop: loop never ends: no exitwhen can leave it and no return is inside it",
      "0:34:5 unreachable-code: statement can never run: it follows a loop that no exitwhen leaves"}},
    {"a function known only further down: calls and references, not recursion or a later script",
     {"function a takes nothing returns nothing\n"
      "    local code c = function b\n"
      "    call a()\n"
      "    call b()\n"
      "    call b()\n"
      "    call later()\n"
      "    set c = function b\n"
      "endfunction\n"
      "function b takes nothing returns nothing\n"
      "endfunction\n",
      "function later takes nothing returns nothing\nendfunction\n"},
     {},
     {"0:2:29 later-function: reference to function b before its declaration; a function is known only below "
      "it (see 0:9:10)",
      "0:4:10 later-function: call of b before its declaration; a function is known only below it (see 0:9:10)",
      "0:5:10 later-function: call of b before its declaration; a function is known only below it (see 0:9:10)",
      "0:7:22 later-function: reference to function b before its declaration; a function is known only below "
      "it (see 0:9:10)"}},
    {"suppressions: a line, the next line, regions nested, and what is wrong with them",
     {"// morvane: end ignore\n"
      "function f takes nothing returns nothing\n"
      "    local integer a = \"x\" // morvane: ignore assignment-type\n"
      "    // morvane: ignore assignment-type, unused-local\n"
      "    local integer b = \"x\"\n"
      "    local integer c = \"x\"\n"
      "    // morvane: begin ignore assignment-type\n"
      "    // morvane: begin ignore return-type\n"
      "    // morvane: end ignore\n"
      "    set a = \"// morvane: ignore assignment-type\"\n"
      "    // morvane: end ignore\n"
      "    set b = \"y\" // morvane: ignore\n"
      "    set c = 1 // morvane: silence assignment-type\n"
      "    set a = b + c // morvane: ignore unknown-thing\n"
      "    // morvane: begin ignore real-precision\n"
      "endfunction\n"},
     {},
     {"0:1:1 unbalanced-suppression: end ignore with no begin ignore open",
      "0:4:41 unused-suppression: the suppression of unused-local silences nothing",
      "0:6:23 assignment-type: initialising integer c with string",
      "0:8:30 unused-suppression: the suppression of return-type silences nothing",
      "0:12:13 assignment-type: assigning string to integer b",
      "0:12:17 unused-suppression: the suppression names no warning",
      "0:13:15 unused-suppression: not a suppression: 'morvane:' is followed by ignore, begin ignore or end "
      "ignore",
      "0:14:38 unused-suppression: no warning is named 'unknown-thing'",
      "0:15:30 unbalanced-suppression: begin ignore is never ended; it runs to the end of the script",
      "0:15:30 unused-suppression: the suppression of real-precision silences nothing"}},
    {"the host's suppression comments are not read",
     {"// morvane: end ignore\nglobals\n    integer x = \"s\" // morvane: ignore unknown\nendglobals\n",
      "globals\n    integer y = \"s\"\nendglobals\n"},
     {},
     {"1:2:17 assignment-type: initialising integer y with string"},
     {0}},
    {"flags choose the warnings and make errors of them, the later flag winning",
     {"function f takes integer unread returns nothing\n    local integer x = \"s\"\n    loop\n    endloop\n"
      "endfunction\n"},
     {"all", "no-unused-local", "error", "no-error=endless-loop", "no-unused-parameter", "unused-parameter"},
     {"error 0:1:26 unused-parameter: parameter unread is never read",
      "error 0:2:23 assignment-type: initialising integer x with string",
      "0:3:5 endless-loop: loop never ends: no exitwhen can leave it and no return is inside it"}},
};

class analysis_cases : public ::testing::TestWithParam<analysis_case> {};

TEST_P(analysis_cases, reports_the_expected_warnings) { EXPECT_EQ(run(GetParam()), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(table, analysis_cases, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<analysis_case>& param) {
                             return "case_" + std::to_string(param.index);
                         });

TEST(warning_options, start_from_the_catalogue_and_refuse_unknown_names) {
    const warning_options defaults = warning_options::defaults();
    for (const warning_entry& entry : warning_catalogue()) {
        EXPECT_EQ(defaults.is_enabled(entry.code), entry.on_by_default) << kind_of(entry.code).name;
        EXPECT_FALSE(defaults.is_error(entry.code));
    }
    warning_options options = defaults;
    std::string error;
    EXPECT_TRUE(options.apply("error=unused-local", error));
    EXPECT_TRUE(options.is_enabled(diagnostic_code::unused_local));
    EXPECT_TRUE(options.is_error(diagnostic_code::unused_local));
    EXPECT_FALSE(options.is_error(diagnostic_code::assignment_type));
    EXPECT_TRUE(options.apply("no-unused-local", error));
    EXPECT_FALSE(options.is_enabled(diagnostic_code::unused_local));
    for (const char* bad : {"unused", "no-", "error=", "no-error=all", "Wall", "all=1"}) {
        EXPECT_FALSE(options.apply(bad, error)) << bad;
    }
    EXPECT_EQ(error, "no warning is named 'all=1'");
    // The compile's own kinds are never warnings.
    EXPECT_FALSE(options.is_enabled(diagnostic_code::undefined_name));
}

} // namespace
} // namespace morvane
