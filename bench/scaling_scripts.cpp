// Writes the scripts of one benchmark call to a file, each ended by a 0 byte as a host's texts
// are:  morvane_scaling_scripts KIND AMOUNT OUT
//   long-lines MB      functions of long lines: sums and comparisons of 999 terms, string
//                      concatenations of 400, and/or chains of 999
//   deep-nesting MB    functions that nest ifs, loops, parentheses, nots, calls or indices
//                      to the parser's stack limit, or hold a chain at the depth bound
//   faulty-chains MB   lines of 1000 undeclared names added up: each would record about a
//                      million messages, so the error list reaches its bound at once
//   many-scripts N     N scripts, each declaring a function that calls the one before
//   faulty-lines N     one script of N lines that each use an undeclared name (two messages)
//   duplicate-globals MB  one globals block that declares the same name on every line: each
//                      line after the first is refused by the symbol table (one message)
//   duplicate-blocks MB   the same in globals blocks of a thousand lines, so that no one
//                      declaration's tree is large and the refusals are most of the cost
// Every kind but the faulty ones compiles without a message.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <iostream>
#include <string>

namespace {

const char* const declarations = "globals\n"
                                 "integer n\n"
                                 "integer k = 3\n"
                                 "real r\n"
                                 "boolean a\n"
                                 "boolean b = true\n"
                                 "string s\n"
                                 "integer array ia\n"
                                 "endglobals\n"
                                 "function f takes integer x returns integer\n"
                                 "return x\n"
                                 "endfunction\n";

std::string repeat(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

std::string chain(int terms, const std::string& first, const std::string& op, const std::string& term) {
    std::string text = first;
    for (int t = 1; t < terms; ++t)
        text += op + term;
    return text;
}

std::string long_lines_function(int index) {
    std::string text = "function g" + std::to_string(index) + " takes nothing returns nothing\n";
    for (int line = 0; line < 8; ++line) {
        text += "set n = " + chain(999, "n", " + ", line % 2 == 0 ? "k" : "17") + "\n";
        text += "set s = " + chain(400, "s", " + ", "\"abcdefgh\"") + "\n";
        text += "set a = " + chain(999, "a", line % 2 == 0 ? " and " : " or ", "b") + "\n";
        text += "set a = " + chain(999, "k", " < ", "n") + "\n";
    }
    return text + "endfunction\n";
}

// Each construct at its limit as the first statement of a function that is not the first
// declaration of its script: anything below it on the parser's stack (an earlier statement, a
// name rather than a literal at the innermost level) would take one more entry.
std::string deep_nesting_function(int index) {
    const std::string bodies[] = {
        repeat("if a then\n", 45) + repeat("endif\n", 45),
        repeat("loop\n", 92) + repeat("endloop\n", 92),
        "set n = " + repeat("(", 182) + "1" + repeat(")", 182) + "\n",
        "set a = " + repeat("not ", 182) + "b\n",
        "set n = " + repeat("f(", 91) + "1" + repeat(")", 91) + "\n",
        "set n = " + repeat("ia[", 91) + "1" + repeat("]", 91) + "\n",
        "set n = " + chain(1000, "k", " * ", "n") + "\n",
    };
    std::string text;
    for (std::size_t b = 0; b < std::size(bodies); ++b)
        text += "function g" + std::to_string(index) + "_" + std::to_string(b) + " takes nothing returns nothing\n" +
                bodies[b] + "endfunction\n";
    return text;
}

std::string faulty_chains_function(int index) {
    std::string text = "function g" + std::to_string(index) + " takes nothing returns nothing\n";
    for (int line = 0; line < 16; ++line)
        text += "set n = " + chain(1000, "x", " + ", "x") + "\n";
    return text + "endfunction\n";
}

void write_script(std::ofstream& out, const std::string& text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.put('\0');
}

// One script of declarations and then functions from `make` until `megabytes` are written.
template <class Make> void one_script_of(std::ofstream& out, double megabytes, Make make) {
    const auto bytes = static_cast<std::size_t>(megabytes * 1024 * 1024);
    std::string text = declarations;
    for (int index = 0; text.size() < bytes; ++index)
        text += make(index);
    write_script(out, text);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: morvane_scaling_scripts KIND AMOUNT OUT\n";
        return 2;
    }
    const std::string kind = argv[1];
    const double amount = std::atof(argv[2]);
    std::ofstream out(argv[3], std::ios::binary);
    if (kind == "long-lines") {
        one_script_of(out, amount, long_lines_function);
    } else if (kind == "deep-nesting") {
        one_script_of(out, amount, deep_nesting_function);
    } else if (kind == "faulty-chains") {
        one_script_of(out, amount, faulty_chains_function);
    } else if (kind == "many-scripts") {
        write_script(out, "function f0 takes nothing returns integer\nreturn 0\nendfunction\n");
        for (long i = 1; i < static_cast<long>(amount); ++i)
            write_script(out, "function f" + std::to_string(i) + " takes nothing returns integer\nreturn f" +
                                  std::to_string(i - 1) + "() + 1\nendfunction\n");
    } else if (kind == "faulty-lines") {
        std::string text = "globals\ninteger n\nendglobals\nfunction t takes nothing returns nothing\n";
        for (long i = 0; i < static_cast<long>(amount); ++i)
            text += "set n = x" + std::to_string(i % 1000) + "\n";
        write_script(out, text + "endfunction\n");
    } else if (kind == "duplicate-globals" || kind == "duplicate-blocks") {
        const auto bytes = static_cast<std::size_t>(amount * 1024 * 1024);
        const int block = kind == "duplicate-blocks" ? 1000 : INT_MAX;
        std::string text = "globals\n";
        for (int line = 1; text.size() < bytes; ++line)
            text += line % block == 0 ? "endglobals\nglobals\n" : "integer a\n";
        write_script(out, text + "endglobals\n");
    } else {
        std::cerr << "morvane_scaling_scripts: unknown kind " << kind << "\n";
        return 2;
    }
    return out ? 0 : 1;
}
