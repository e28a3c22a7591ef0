// Test-only: deterministic random scripts that always parse but are wrong in every way the
// compiler must survive: undeclared names, functions used as variables and variables as
// functions, mismatched argument lists, void operands, and/or where no context is open, null
// without an expected type, long left-deep chains of every operator mixed with these.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace morvane::testing {

// Builds source text by recursive random choice and string joining, with no model of types or
// scopes, so wrong operands come about by chance from the name lists. script() puts fixed
// declarations first and then fills functions through statement(), which draws on expression(),
// chain() and call(); these call each other with a shrinking nesting count until leaf() ends a
// branch. One engine feeds all choices, so successive calls on one object continue a single
// sequence, and adding or removing a draw changes what follows it.
class script_generator {
public:
    explicit script_generator(std::uint32_t seed) : random_(seed) {}

    // Declarations that the generated bodies refer to, then `functions` functions.
    std::string script(int functions, int statements_per_function) {
        // The name lists below rely on these declarations: fv is there to give void operands,
        // while zz, nope, missing, nowhere and undefined must stay undeclared to remain faulty.
        std::string text =
            "globals\n"
            "integer i = 1\nreal r = 2\nstring s = \"s\"\nboolean a = true\nboolean b\nhandle h = null\n"
            "integer array ia\nreal array ra\nhandle array ha\ncode c = function fv\nwidget w = null\n"
            "endglobals\n"
            "type unit extends handle\n"
            "native nr takes real x returns real\n"
            "native nh takes handle x, integer y returns handle\n"
            "function fv takes nothing returns nothing\nendfunction\n"
            "function fi takes integer x returns integer\nreturn x\nendfunction\n"
            "function fb takes boolean p, integer q returns boolean\nreturn p\nendfunction\n"
            "function fs takes string t returns string\nreturn t + t\nendfunction\n";
        for (int f = 0; f < functions; ++f) {
            // k and q here, and n and x below, exist only inside these functions, so a chain()
            // pasted into another function meets them as undeclared names. g0 is declared only if
            // `functions` is at least 1.
            text += "function g" + std::to_string(f) + " takes integer k, real q returns " + pick({"integer", "real", "nothing", "boolean", "handle"}) + "\n";
            text += "local integer n = " + expression(2) + "\n";
            text += "local real x\n";
            for (int k = 0; k < statements_per_function; ++k)
                text += statement(2);
            text += "endfunction\n";
        }
        return text;
    }

    // One expression of at most `nesting` levels of bracketing constructs; left-deep chains
    // may be long at every level.
    std::string expression(int nesting) {
        int choice = below(10);
        if (nesting <= 0 || choice < 4)
            return leaf(nesting);
        // One chain in four has 2 to 41 terms, the others 2 to 7.
        if (choice < 7)
            return chain(nesting, 2 + below(chance(4) ? 40 : 6));
        if (choice == 7)
            return pick({"not ", "-", "+"}) + expression(nesting - 1);
        if (choice == 8)
            return "(" + expression(nesting - 1) + ")";
        return call(nesting - 1);
    }

    // operand op operand op ... with random operators, parsed left-deep.
    std::string chain(int nesting, int terms) {
        std::string text = operand(nesting);
        // One chain in three keeps to and, or and ==; repeating the first two in the list gives
        // each a weight of 2 in 5.
        bool logical = chance(3);
        for (int t = 1; t < terms; ++t) {
            text += logical ? pick({" and ", " or ", " and ", " or ", " == "})
                            : pick({" + ", " - ", " * ", " / ", " < ", " <= ", " > ", " >= ", " == ", " != ", " and ", " or "});
            text += operand(nesting);
        }
        return text;
    }

private:
    // Bodies pass nesting - 1 down, so from script()'s 2 the compound statements nest at most
    // three deep, the innermost with empty bodies.
    std::string statement(int nesting) {
        switch (below(9)) {
        case 0: return "set " + pick({"i", "r", "s", "a", "h", "n", "x", "k", "zz", "fi"}) + " = " + expression(nesting) + "\n";
        case 1: return "set " + pick({"ia", "ra", "ha", "i"}) + "[" + expression(nesting) + "] = " + expression(nesting) + "\n";
        case 2: return "call " + call(nesting) + "\n";
        case 3: {
            std::string text = "if " + expression(nesting) + " then\n" + body(nesting);
            if (chance(2))
                text += "elseif " + expression(nesting) + " then\n" + body(nesting);
            if (chance(2))
                text += "else\n" + body(nesting);
            return text + "endif\n";
        }
        case 4: return "loop\n" + body(nesting) + "exitwhen " + expression(nesting) + "\nendloop\n";
        case 5: return "exitwhen " + expression(nesting) + "\n";
        // The form is chosen without regard to the function's declared return type, so missing and
        // surplus values both occur.
        case 6: return chance(3) ? "return\n" : "return " + expression(nesting) + "\n";
        default: return "set n = " + chain(nesting, 2 + below(60)) + "\n";
        }
    }

    std::string body(int nesting) {
        std::string text;
        if (nesting <= 0)
            return text;
        for (int k = below(3); k > 0; --k)
            text += statement(nesting - 1);
        return text;
    }

    std::string operand(int nesting) {
        if (nesting > 0 && chance(8))
            return "(" + expression(nesting - 1) + ")";
        if (nesting > 0 && chance(8))
            return call(nesting - 1);
        return leaf(nesting);
    }

    // At nesting 0 an index or a call can still lead back here, so the count alone does not stop
    // the recursion. It dies out because a leaf starts on average 2/16 + 2/16 * 1.5 = 0.3125
    // further leaves; keep that figure well below 1 when changing the cases.
    std::string leaf(int nesting) {
        switch (below(16)) {
        case 0: return pick({"0", "7", "$ff", "'a'", "'abcd'", "012"});
        case 1: return pick({"1.5", ".5", "2e3"});
        case 2: return pick({"\"x\"", "\"\"", "\"a\\nb\""});
        case 3: return pick({"true", "false"});
        case 4: return "null";
        case 5: return pick({"function fv", "function nowhere"});
        case 6: case 7: return pick({"i", "r", "s", "a", "b", "h", "c", "w", "k", "q", "n", "x"});
        case 8: return pick({"missing", "fi", "unit", "ia", "g0"});
        case 9:
        case 10:
            return pick({"ia", "ra", "ha", "i", "nope"}) + "[" + (nesting > 0 ? expression(nesting - 1) : leaf(0)) + "]";
        // This can pass -1, which call() treats like 0.
        case 11: case 12: return call(nesting - 1);
        default: return pick({"i", "a", "fv()", "1"});
        }
    }

    std::string call(int nesting) {
        std::string name = pick({"fv", "fi", "fb", "fs", "nr", "nh", "i", "undefined", "g0"});
        // Zero to three arguments, whatever the callee declares.
        int count = below(4);
        std::string text = name + "(";
        for (int k = 0; k < count; ++k) {
            if (k > 0)
                text += ", ";
            text += nesting > 0 ? expression(nesting - 1) : leaf(0);
        }
        return text + ")";
    }

    // Yields 0 to n - 1; n must be at least 1, so pick() needs a non-empty list.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int one_in) { return below(one_in) == 0; }
    std::string pick(std::initializer_list<const char*> options) {
        auto it = options.begin();
        std::advance(it, below(static_cast<int>(options.size())));
        return *it;
    }

    std::mt19937 random_;
};

} // namespace morvane::testing
