// Generators of assembly texts shared by the tests: lines of every form with operands in all
// their spellings and the odd stray token, so that some texts are accepted and some are not.
#pragma once

#include <initializer_list>
#include <random>
#include <string>

namespace morvane::testing {

// A random mix of line forms, operands and the odd stray token.
inline std::string random_text(std::mt19937& random) {
    // Takes one draw per call; the list must not be empty, because its size is the divisor.
    // Returning std::string rather than a pointer lets callers join the result with +.
    const auto pick = [&](std::initializer_list<const char*> options) {
        return std::string(options.begin()[random() % options.size()]);
    };
    const auto reg = [&] { return "r" + pick({"0", "00", "1f", "ff", "a", "7"}); };
    const auto base = [&] { return pick({"integer", "real", "string", "code", "boolean", "handle", "void", "unknown"}); };
    const auto type = [&] { return base() + (random() % 3 == 0 ? " array" : ""); };
    const auto name = [&] {
        // Tab and single quote appear both raw and escaped; one name is empty, one contains a line
        // feed and one the byte 0xff.
        return pick({"\"x\"", "\"y\"", "\"a\\tb\"", "\"a\tb\"", "\"it's\"", "\"it\\'s\"", "\"\"", "\"q\\\"\\\\\"",
                     "\"line\nend\"", "\"\xff\""});
    };
    // The last spelling, 99999999999, does not fit in 32 bits, whose largest value is 4294967295.
    const auto number = [&] { return pick({"0", "1", "7", "0x10", "$ff", "010", "'a'", "'\xff'", "'wxyz'", "99999999999"}); };
    const auto literal = [&] {
        switch (random() % 3) {
        case 0: return pick({"true", "false", "1.5", "1e-3", ".5", "1e39"});
        case 1: return number();
        default: return name();
        }
    };
    std::string text;
    // Gives 0 to 11 lines, so an empty text is a possible result.
    const int lines = static_cast<int>(random() % 12);
    for (int i = 0; i < lines; ++i) {
        // The divisor must equal the number of cases: a thirteenth case would not be drawn until
        // it is raised. Operands of + may be evaluated in either order, so a seed need not give
        // the same text with another compiler.
        switch (random() % 12) {
        case 0: text += "beginfunction " + name() + " , " + base(); break;
        case 1: text += pick({"endfunction", "return"}); break;
        case 2: text += pick({"local ", "global ", "constant "}) + type() + " , " + name(); break;
        case 3: text += "stackwritevar " + type() + " , " + reg() + " , " + name(); break;
        case 4: text += pick({"pushtype ", "derivetype ", "callnative ", "callfunc "}) + name(); break;
        case 5: text += "stackpopn " + number(); break;
        case 6: text += "loadliteral " + base() + " , " + literal() + ", " + reg(); break;
        case 7: text += pick({"loadvar ", "loadfunc "}) + base() + " , " + name() + " , " + reg(); break;
        case 8: text += pick({"add ", "eq ", "mod "}) + reg() + " , " + reg() + " , " + reg(); break;
        case 9: text += pick({"label ", "jmp "}) + number(); break;
        case 10: text += pick({"jt ", "jf "}) + reg() + " , " + number(); break;
        case 11: text += pick({"loadarray ", "writearray "}) + reg() + " , " + name() + " , " + reg(); break;
        }
        // About one line in 25 gets a stray token, placed after the last operand and before the
        // line ending.
        if (random() % 25 == 0)
            text += pick({" ,", " @", " r01", " \"", "\n\n", " // c", " 1"});
        text += pick({"\n", "\r\n", "\r", "\n\n"});
    }
    return text;
}

} // namespace morvane::testing
