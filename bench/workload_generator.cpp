// Generates a realistic script of about a given size, deterministic from a seed, and its Lua
// twin: the same functions with the same parameters, locals and statements, so that the two
// compilers are timed on the same work. Every call goes to something declared before it, and
// every expression has the type its place wants, so the script compiles without a message.
//
//   morvane_workload --size BYTES [--seed N] --script OUT.mv --lua OUT.lua
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: the same sequence on every platform and standard library.
class random_source {
public:
    explicit random_source(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // The state moves on by a fixed odd step, and only the copy in z is mixed, so the mixing
        // never feeds back into the sequence. Unsigned 64-bit arithmetic wraps by definition,
        // which the multiplications rely on.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [low, high].
    int between(int low, int high) {
        // For between(2, 8) the span is 7, the remainder 0 to 6, and the result 2 to 8. The high
        // bound must not be below the low one: a bound one lower would make the span 0 and divide
        // by it.
        return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
    }
    // Takes one draw whatever the percentage, so changing a percentage does not by itself shift
    // the draws that follow; what the changed outcome then writes may.
    bool chance(int percent) { return between(1, 100) <= percent; }

private:
    std::uint64_t state_;
};

// The value types plus `nothing`, which appears only as a return type: pick_value_type does not
// offer it, so no variable or parameter gets it.
enum class type { integer, real, string, boolean, unit, nothing };

// The names go into the script text as they stand, so they must match the words of the script
// language.
const char* type_name(type t) {
    switch (t) {
    case type::integer: return "integer";
    case type::real: return "real";
    case type::string: return "string";
    case type::boolean: return "boolean";
    case type::unit: return "unit";
    case type::nothing: return "nothing";
    }
    return "nothing";
}

// For an array, `t` is the type of an element, and each use must add an index. A constant can be
// read in expressions but is left out of the targets of assignments.
struct variable {
    std::string name;
    type t;
    bool is_array = false;
    bool is_constant = false;
};

// What a call needs to be well typed: one argument for each parameter type, in order, in a place
// that wants the return type.
struct callable {
    std::string name;
    std::vector<type> parameters;
    type returns;
};

// Both texts, written side by side.
struct output {
    std::string script;
    std::string lua;
};

// Words that names are made of, as hand-written scripts name things.
const char* const nouns[] = {"unit",  "target", "damage", "count",  "index", "total", "bonus", "angle",
                             "speed", "level",  "timer",  "player", "group", "point", "range", "armor",
                             "gold",  "wave",   "spell",  "hero",   "owner", "life",  "mana",  "score"};
// The draws index these word tables with fixed bounds: 0 to 23 for the nouns, 0 to 15 for the
// verbs and 0 to 6 for the comments. Adding or removing a word means changing the bounds of the
// matching draws too.
const char* const verbs[] = {"Update", "Apply", "Compute", "Spawn", "Check", "Reset", "Move", "Find",
                             "Handle", "Start", "Give",    "Order", "Count", "Pick",  "Set",  "Get"};
const char* const comments[] = {"adjust the value before it is used", "keep the bonus within range",
                                "walk over the wave", "the owner may have changed", "recompute the totals",
                                "nothing to do for dead units", "remember the last target"};

// Works only on a word that starts with a lower-case ASCII letter: 'u' becomes 'U', but a word
// that already starts with 'U' would get '5'. The verbs are stored capitalised and do not pass
// through here.
std::string capitalised(std::string word) {
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

class generator {
public:
    explicit generator(std::uint64_t seed) : random_(seed) {}

    // Only the script's length is measured, and only between functions, so the result passes the
    // target by up to the last function and any globals block before it. A tiny target still
    // yields the whole prelude.
    output run(std::size_t target_size) {
        prelude();
        while (out_.script.size() < target_size) {
            if (random_.chance(4))
                globals_block();
            function();
        }
        // A member is not moved out by a plain return, so the move is spelled out to avoid copying
        // both texts. It leaves the generator without its output: one generator serves one run.
        return std::move(out_);
    }

private:
    // Both texts grow through this one method, which keeps their statements in step. An empty
    // argument marks a line that only one of the languages needs.
    void both(std::string_view script, std::string_view lua) {
        out_.script += script;
        out_.lua += lua;
    }

    void prelude() {
        both("type unit extends handle\ntype hero extends unit\n\n", "-- unit and hero are handles\n\n");
        // Among them these return each of the five value types, so pick_callable finds a match for
        // every value type from the first globals block on.
        const callable natives[] = {
            {"DisplayText", {type::string}, type::nothing},
            {"DisplayInteger", {type::integer}, type::nothing},
            {"IntegerToString", {type::integer}, type::string},
            {"RealToString", {type::real}, type::string},
            {"RealToInteger", {type::real}, type::integer},
            {"RandomInteger", {type::integer, type::integer}, type::integer},
            {"CreateUnitAt", {type::string, type::real, type::real}, type::unit},
            {"GetUnitLife", {type::unit}, type::real},
            {"IsUnitAlive", {type::unit}, type::boolean},
        };
        for (const auto& n : natives) {
            // Gives lines such as "native RandomInteger takes integer arg0, integer arg1 returns
            // integer". Each native in the table has a parameter, so the "takes nothing" form that
            // function() writes is not needed here.
            std::string line = "native " + n.name + " takes ";
            for (std::size_t i = 0; i < n.parameters.size(); ++i)
                line += (i ? ", " : "") + std::string(type_name(n.parameters[i])) + " arg" + std::to_string(i);
            line += std::string(" returns ") + type_name(n.returns) + "\n";
            both(line, "");
            callables_.push_back(n);
        }
        both("\n", "");
        // Must come after the natives are recorded, because the initial values drawn here may call
        // them.
        globals_block();
    }

    void globals_block() {
        both("globals\n", "");
        int count = random_.between(2, 8);
        for (int i = 0; i < count; ++i) {
            // The number of globals so far ends the name, as in gUnitLife0, so two globals that
            // draw the same nouns still differ. The list is never cleared, so the number does not
            // repeat in later blocks.
            variable v{"g" + capitalised(nouns[random_.between(0, 23)]) + capitalised(nouns[random_.between(0, 23)]) +
                           std::to_string(globals_.size()),
                       pick_value_type(), random_.chance(25)};
            if (v.is_array) {
                // The script declares an array without a value, while Lua needs a table before an
                // element can be assigned.
                both("    " + std::string(type_name(v.t)) + " array " + v.name + "\n", v.name + " = {}\n");
            } else {
                // The locals of the function written before are still listed here. Without the
                // clear, an initial value could name one of them outside its function.
                locals_.clear();
                auto [s, l] = expression(v.t, 1);
                const bool constant = random_.chance(20);
                v.is_constant = constant;
                both(std::string("    ") + (constant ? "constant " : "") + type_name(v.t) + " " + v.name + " = " + s +
                         "\n",
                     v.name + " = " + l + "\n");
            }
            // Added only after its initial value is written, so a global cannot refer to itself.
            globals_.push_back(v);
        }
        both("endglobals\n\n", "\n");
    }

    type pick_value_type() {
        // Ten entries for a draw of 0 to 9: integers come up in 40% of the draws, reals and
        // strings in 20% each, booleans and units in 10% each.
        static const type weights[] = {type::integer, type::integer, type::integer, type::integer, type::real,
                                       type::real,    type::string,  type::string,  type::boolean, type::unit};
        return weights[random_.between(0, 9)];
    }

    void function() {
        callable f;
        // The index into the list of callables keeps the name unique. The nine natives come first,
        // so the first function ends in 9, as in UpdateUnit9.
        f.name = std::string(verbs[random_.between(0, 15)]) + capitalised(nouns[random_.between(0, 23)]) +
                 std::to_string(callables_.size());
        int parameter_count = random_.between(0, 4);
        for (int i = 0; i < parameter_count; ++i)
            f.parameters.push_back(pick_value_type());
        f.returns = random_.chance(35) ? type::nothing : pick_value_type();
        // Kept in a member because early_return needs it several calls deeper, inside nested
        // blocks.
        returns_ = f.returns;
        locals_.clear();

        std::string header = (random_.chance(5) ? "constant function " : "function ") + f.name + " takes ";
        std::string lua_header = "function " + f.name + "(";
        for (int i = 0; i < parameter_count; ++i) {
            variable p{"which" + capitalised(nouns[random_.between(0, 23)]) + std::to_string(i),
                       f.parameters[static_cast<std::size_t>(i)]};
            header += (i ? ", " : "") + std::string(type_name(p.t)) + " " + p.name;
            lua_header += (i ? ", " : "") + p.name;
            locals_.push_back(p);
        }
        // An empty parameter list is spelled out as "takes nothing" in the script; in Lua the
        // parentheses just stay empty.
        if (parameter_count == 0)
            header += "nothing";
        header += std::string(" returns ") + type_name(f.returns) + "\n";
        both(header, lua_header + ")\n");

        // Most functions are short; a few are long.
        int size_class = random_.between(1, 100);
        // A class of 1 to 70 gives 2 to 10 statements, 71 to 95 gives 10 to 35, and the last five
        // give 35 to 120. The count is for the outermost block alone; the bodies of ifs and loops
        // come on top.
        int statements = size_class <= 70 ? random_.between(2, 10) : size_class <= 95 ? random_.between(10, 35)
                                                                                       : random_.between(35, 120);
        int local_count = random_.between(0, statements > 20 ? 8 : 4);
        for (int i = 0; i < local_count; ++i) {
            variable v{local_name(static_cast<std::size_t>(i)), pick_value_type(), random_.chance(10)};
            if (v.is_array) {
                both("    local " + std::string(type_name(v.t)) + " array " + v.name + "\n",
                     "    local " + v.name + " = {}\n");
            } else if (random_.chance(80)) {
                auto [s, l] = expression(v.t, 2);
                both("    local " + std::string(type_name(v.t)) + " " + v.name + " = " + s + "\n",
                     "    local " + v.name + " = " + l + "\n");
            } else {
                both("    local " + std::string(type_name(v.t)) + " " + v.name + "\n", "    local " + v.name + "\n");
            }
            // Listed after its own line is written, so an initial value can use the parameters and
            // earlier locals, but not the local being declared.
            locals_.push_back(v);
        }
        if (local_count > 0)
            both("\n", "\n");
        block(statements, 1, false);
        // Written after the block whatever the block holds, so a function with a result ends in a
        // return even when the early returns sit in branches that may not run.
        if (f.returns != type::nothing) {
            auto [s, l] = expression(f.returns, 2);
            both("    return " + s + "\n", "    return " + l + "\n");
        }
        both("endfunction\n\n", "end\n\n");
        // Recorded only now, so the body cannot call its own function. It also keeps the pointers
        // and references into this list valid while the body is written, since growing the vector
        // could move its elements.
        callables_.push_back(f);
    }

    static std::string indent(int depth) { return std::string(static_cast<std::size_t>(depth) * 4, ' '); }

    // The count is handed on to each statement as its budget, which lets if_statement make larger
    // branches in long blocks. At depth 1 no early return is added, since function() writes the
    // closing return there.
    void block(int statements, int depth, bool in_loop) {
        for (int i = 0; i < statements; ++i)
            statement(depth, in_loop, statements);
        // An early return ends a nested block now and then.
        if (depth > 1 && random_.chance(12))
            early_return(indent(depth));
    }

    // Lua takes a return only as the last statement of a block, so it gets a do block of its own
    // and stays valid wherever the line is put.
    void early_return(const std::string& pad) {
        if (returns_ == type::nothing) {
            both(pad + "return\n", pad + "do return end\n");
        } else {
            auto [s, l] = expression(returns_, 2);
            both(pad + "return " + s + "\n", pad + "do return " + l + " end\n");
        }
    }

    void statement(int depth, bool in_loop, int budget) {
        const std::string pad = indent(depth);
        if (random_.chance(8))
            comment(pad);
        // One roll picks the kind, and a branch whose condition fails passes the roll on. At depth
        // 4 neither an if nor a loop may open, which ends the recursion: a roll of 75 there
        // becomes an exitwhen inside a loop and an assignment outside one.
        int roll = random_.between(1, 100);
        if (roll <= 45) {
            assignment(pad);
        } else if (roll <= 68) {
            call_statement(pad);
        } else if (roll <= 82 && depth < 4) {
            if_statement(depth, in_loop, budget);
        } else if (roll <= 88 && depth < 4) {
            loop_statement(depth);
        } else if (roll <= 93 && in_loop) {
            auto [s, l] = expression(type::boolean, 2);
            both(pad + "exitwhen " + s + "\n", pad + "if " + l + " then break end\n");
        } else {
            assignment(pad);
        }
    }

    void assignment(const std::string& pad) {
        std::vector<const variable*> targets;
        for (const auto& v : locals_)
            targets.push_back(&v);
        for (const auto& v : globals_)
            if (!v.is_constant)
                targets.push_back(&v);
        const variable& target = *targets[static_cast<std::size_t>(random_.between(0, static_cast<int>(targets.size()) - 1))];
        // The value is drawn from the type of the target, which for an array is the type of its
        // elements, so it fits in both forms below.
        auto [value, lua_value] = expression(target.t, 3);
        if (target.is_array) {
            auto [index, lua_index] = expression(type::integer, 1);
            both(pad + "set " + target.name + "[" + index + "] = " + value + "\n",
                 pad + target.name + "[" + lua_index + "] = " + lua_value + "\n");
        } else {
            both(pad + "set " + target.name + " = " + value + "\n", pad + target.name + " = " + lua_value + "\n");
        }
    }

    void call_statement(const std::string& pad) {
        // Any callable will do, because a call statement drops the result. The reference holds
        // since the list does not grow while a statement is written.
        const callable& c = callables_[static_cast<std::size_t>(random_.between(0, static_cast<int>(callables_.size()) - 1))];
        auto [s, l] = call(c, 2);
        both(pad + "call " + s + "\n", pad + l + "\n");
    }

    void if_statement(int depth, bool in_loop, int budget) {
        const std::string pad = indent(depth);
        auto [c, lc] = condition(2);
        both(pad + "if " + c + " then\n", pad + "if " + lc + " then\n");
        // The loop flag is passed through unchanged, so an exitwhen may stand in an if inside a
        // loop. Nested blocks hold at most five statements, so the larger bound of 5 applies only
        // to ifs directly in a function body of more than 20.
        block(random_.between(1, budget > 20 ? 5 : 3), depth + 1, in_loop);
        int elseifs = random_.chance(30) ? random_.between(1, 3) : 0;
        for (int i = 0; i < elseifs; ++i) {
            auto [e, le] = condition(2);
            both(pad + "elseif " + e + " then\n", pad + "elseif " + le + " then\n");
            block(random_.between(1, 3), depth + 1, in_loop);
        }
        if (random_.chance(40)) {
            both(pad + "else\n", pad + "else\n");
            block(random_.between(1, 3), depth + 1, in_loop);
        }
        both(pad + "endif\n", pad + "end\n");
    }

    void loop_statement(int depth) {
        const std::string pad = indent(depth);
        both(pad + "loop\n", pad + "while true do\n");
        // Each loop opens with an exit test, before any statement of its body. Lua has no
        // exitwhen, so the twin tests the same condition and breaks.
        auto [c, lc] = expression(type::boolean, 2);
        both(indent(depth + 1) + "exitwhen " + c + "\n", indent(depth + 1) + "if " + lc + " then break end\n");
        block(random_.between(1, 5), depth + 1, true);
        both(pad + "endloop\n", pad + "end\n");
    }

    // A condition as hand-written code has them: comparisons joined by and/or, sometimes negated.
    std::pair<std::string, std::string> condition(int depth) {
        auto [s, l] = comparison(depth);
        // A second join wraps the result of the first: three comparisons joined by `and`, then
        // `or`, read ((p) and (q)) or (r), so the text groups in the order in which it was built.
        int joins = random_.chance(40) ? random_.between(1, 2) : 0;
        for (int i = 0; i < joins; ++i) {
            auto [rs, rl] = comparison(depth);
            const bool is_and = random_.chance(60);
            // Parenthesised on both sides: the two languages rank and/or differently.
            s = "(" + s + ")" + (is_and ? " and " : " or ") + "(" + rs + ")";
            l = "(" + l + ")" + (is_and ? " and " : " or ") + "(" + rl + ")";
        }
        if (random_.chance(10)) {
            s = "not (" + s + ")";
            l = "not (" + l + ")";
        }
        return {s, l};
    }

    std::pair<std::string, std::string> comparison(int depth) {
        static const char* ops[] = {"<", "<=", ">", ">=", "==", "!="};
        static const char* lua_ops[] = {"<", "<=", ">", ">=", "==", "~="};
        // Both sides use this one type, so a comparison never mixes integers with reals. One time
        // in ten a plain boolean expression takes the place of the comparison.
        type t = random_.chance(70) ? type::integer : type::real;
        if (random_.chance(10))
            return expression(type::boolean, depth);
        // One index serves both operator tables, so they must stay in the same order; they differ
        // only in the last entry, != against ~=.
        int op = random_.between(0, 5);
        auto [ls, ll] = expression(t, depth - 1);
        auto [rs, rl] = expression(t, depth - 1);
        return {ls + " " + ops[op] + " " + rs, ll + " " + lua_ops[op] + " " + rl};
    }

    std::pair<std::string, std::string> call(const callable& c, int depth) {
        std::string s = c.name + "(";
        std::string l = c.name + "(";
        for (std::size_t i = 0; i < c.parameters.size(); ++i) {
            // Arguments get one level less than the call, which is what bounds calls nested in
            // calls.
            auto [as, al] = expression(c.parameters[i], depth - 1);
            s += (i ? ", " : "") + as;
            l += (i ? ", " : "") + al;
        }
        return {s + ")", l + ")"};
    }

    // The variables of the function come in whole, but each matching global only with a chance of
    // 30%, so that the growing list of globals does not crowd out the locals. The result can be
    // null even when a global of the type exists, and the caller must handle that.
    const variable* pick_variable(type t) {
        std::vector<const variable*> found;
        for (const auto& v : locals_)
            if (v.t == t)
                found.push_back(&v);
        for (const auto& v : globals_)
            if (v.t == t && random_.chance(30))
                found.push_back(&v);
        if (found.empty())
            return nullptr;
        return found[static_cast<std::size_t>(random_.between(0, static_cast<int>(found.size()) - 1))];
    }

    const callable* pick_callable(type t) {
        std::vector<const callable*> found;
        // Walks back from the newest and stops at six matches, so calls favour functions written
        // recently and the search stays short in a large script.
        for (std::size_t i = callables_.size(); i-- > 0 && found.size() < 6;)
            if (callables_[i].returns == t)
                found.push_back(&callables_[i]);
        if (found.empty())
            return nullptr;
        return found[static_cast<std::size_t>(random_.between(0, static_cast<int>(found.size()) - 1))];
    }

    // An expression of type `t`; `depth` bounds its nesting.
    std::pair<std::string, std::string> expression(type t, int depth) {
        // One roll steers the whole choice. With depth left, 1 to 12 is a call, 13 to 45 a
        // variable, 46 to 60 a literal and the rest an operator. At depth 0 or below only
        // variables and literals remain. A roll of 30 that finds no variable of the type ends in a
        // literal.
        int roll = random_.between(1, 100);
        if (depth > 0 && roll <= 12) {
            if (const callable* c = pick_callable(t))
                return call(*c, depth);
        }
        if (roll <= 45) {
            if (const variable* v = pick_variable(t)) {
                if (v->is_array) {
                    // The index may be an array element itself, as in p[q[7]]; each further level
                    // needs another roll of at most 45 that picks an array.
                    auto [is, il] = expression(type::integer, 0);
                    return {v->name + "[" + is + "]", v->name + "[" + il + "]"};
                }
                return {v->name, v->name};
            }
        }
        if (depth > 0 && roll > 60) {
            switch (t) {
            case type::integer:
            case type::real: {
                // Plus and minus are listed twice, so a product comes up in one draw of five.
                static const char* ops[] = {"+", "-", "*", "+", "-"};
                const char* op = ops[random_.between(0, 4)];
                auto [ls, ll] = expression(t, depth - 1);
                auto [rs, rl] = expression(t, depth - 1);
                if (roll > 95) {
                    // Division, kept away from a zero literal.
                    return {"(" + ls + ") / " + std::to_string(random_.between(2, 9)),
                            "(" + ll + ") " + (t == type::integer ? "//" : "/") + " " + std::to_string(random_.between(2, 9))};
                }
                if (roll > 85)
                    return {"(" + ls + " " + op + " " + rs + ")", "(" + ll + " " + op + " " + rl + ")"};
                // Without parentheses the operands can regroup: x + y on the left, then * and z,
                // reads x + y * z, where the product binds first. The type stays the same, so the
                // text still fits its place.
                return {ls + " " + op + " " + rs, ll + " " + op + " " + rl};
            }
            case type::string: {
                auto [ls, ll] = expression(type::string, depth - 1);
                auto [rs, rl] = expression(type::string, depth - 1);
                return {ls + " + " + rs, ll + " .. " + rl};
            }
            // A condition built here has one level less and may reach comparison with a depth of
            // 0, whose operands then get -1; expression treats that like 0.
            case type::boolean:
                return condition(depth - 1);
            case type::unit:
            case type::nothing:
                break;
            }
        }
        return literal(t);
    }

    std::pair<std::string, std::string> literal(type t) {
        switch (t) {
        case type::integer: {
            if (random_.chance(5)) {
                // Decimal digits put behind 0x are also valid hexadecimal ones: a draw of 42 gives
                // 0x42, which is 66.
                std::string hex = "0x" + std::to_string(random_.between(10, 99));
                return {hex, hex};
            }
            std::string n = std::to_string(random_.between(0, random_.chance(80) ? 100 : 100000));
            return {n, n};
        }
        case type::real: {
            // The second number is not padded, so draws of 12 and 5 give 12.5, not 12.05.
            std::string n = std::to_string(random_.between(0, 1000)) + "." + std::to_string(random_.between(0, 99));
            return {n, n};
        }
        case type::string: {
            static const char* words[] = {"hello", "unit", "attack", "move", "spell", "gold", "lumber", "wave\\n"};
            std::string s = std::string("\"") + words[random_.between(0, 7)] + " " +
                            std::to_string(random_.between(0, 99)) + "\"";
            return {s, s};
        }
        case type::boolean:
            return random_.chance(50) ? std::pair<std::string, std::string>{"true", "true"}
                                      : std::pair<std::string, std::string>{"false", "false"};
        case type::unit:
        case type::nothing:
            break;
        }
        // Units have no literal but the null value. The operator branch of expression also ends
        // here for them, since no operator yields a unit.
        return {"null", "nil"};
    }

    // Every choice draws from this one source, so adding, removing or reordering a draw changes
    // all the text after it for the same seed.
    random_source random_;
    output out_;
    // A camel-case name from two words, made unique by a number where needed.
    std::string local_name(std::size_t index) {
        // The first noun keeps its lower-case letter, which sets locals apart from functions. The
        // index makes the name unique within its function only.
        std::string name = std::string(nouns[random_.between(0, 23)]) + capitalised(nouns[random_.between(0, 23)]);
        return name + std::to_string(index);
    }

    void comment(const std::string& pad) {
        const char* text = comments[random_.between(0, 6)];
        both(pad + "// " + text + "\n", pad + "-- " + text + "\n");
    }

    std::vector<variable> globals_;
    std::vector<variable> locals_; // parameters and locals of the function being written
    std::vector<callable> callables_;
    type returns_ = type::nothing;
};

// Binary mode keeps each line end a single byte, so the file is as long as the text that was
// measured. An open that fails leaves the stream in a failed state, which the check at the end
// reports.
bool write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    std::size_t size = 0;
    std::uint64_t seed = 1;
    std::string script_path;
    std::string lua_path;
    // Options are read in pairs of name and value, so a last argument without a partner is not
    // looked at, and a pair with an unknown name is passed over.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view option = argv[i];
        if (option == "--size")
            size = std::strtoull(argv[i + 1], nullptr, 10);
        else if (option == "--seed")
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (option == "--script")
            script_path = argv[i + 1];
        else if (option == "--lua")
            lua_path = argv[i + 1];
    }
    if (size == 0 || script_path.empty()) {
        std::cerr << "usage: morvane_workload --size BYTES [--seed N] --script OUT.mv [--lua OUT.lua]\n";
        return 2;
    }
    output texts = generator(seed).run(size);
    // The Lua text is always built but written only when a path was given. It is not tried once
    // writing the script has failed.
    if (!write(script_path, texts.script) || (!lua_path.empty() && !write(lua_path, texts.lua))) {
        std::cerr << "morvane_workload: cannot write the output files\n";
        return 2;
    }
    return 0;
}
