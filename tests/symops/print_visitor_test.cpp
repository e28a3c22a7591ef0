#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frontend/parse_script.hpp"
#include "symops/print_visitor.hpp"

namespace morvane {
namespace {

// The tree must stand on its own: the sink, context, buffer and scanner are all gone when the
// caller gets it. A failed parse is recorded without stopping the function, because gtest's ASSERT
// macros need a void return, and callers dereference the result unchecked, so sources given here
// must parse.
std::unique_ptr<ast_script> parse(std::string_view source) {
    capture_sink sink;
    parse_context ctx(sink);
    script_scanner scanner = nullptr;
    EXPECT_EQ(create_scanner(&scanner), 0);
    script_scan_buffer buffer = scan_bytes(source.data(), source.size(), scanner);
    std::unique_ptr<ast_script> root;
    EXPECT_EQ(parse_script(scanner, &root, ctx), 0) << sink.err() << source;
    // The buffer goes before the scanner, since deleting it still takes the scanner as an
    // argument.
    delete_buffer(buffer, scanner);
    destroy_scanner(scanner);
    return root;
}

std::string print(AST& node, std::int32_t indent = 0) {
    print_visitor printer;
    printer.indent = indent;
    node.accept(printer);
    return printer.output.take();
}

// The cast has no runtime check, so the script's first declaration must exist and be a function.
ast_function& first_function(ast_script& script) { return static_cast<ast_function&>(*script.declarations[0]); }

// Locals and statements sit in separate lists, so statements[0] is the first set, not the first
// local.
TEST(print_visitor, statements_in_the_fixed_layout) {
    auto script = parse("function f takes integer a, real b returns integer\n"
                        "  local integer array x\n"
                        "  local string s=\"a\\n\"+ \"b\"\n"
                        "  set x[i+1]=f(a , b)*2\n"
                        "  call g( )\n"
                        "  return\n"
                        "  set y = a-(b-c) / -d\n"
                        "  set z = not a==b and c or d\n"
                        "  set r = function g\n"
                        "  call h($FF, 'abcd', 1.5e3, true, null)\n"
                        "endfunction\n");
    auto& f = first_function(*script);
    EXPECT_EQ(print(*f.locals[0], 1), "\tlocal integer array x\n");
    EXPECT_EQ(print(*f.locals[1], 1), "\tlocal string s = \"a\\n\" + \"b\"\n");
    // Binary operators get a blank on both sides, but the comma between arguments gets none.
    EXPECT_EQ(print(*f.statements[0], 1), "\tset x[i + 1] = f(a,b) * 2\n");
    EXPECT_EQ(print(*f.statements[1], 1), "\tcall g()\n");
    // A return without a value still ends in a blank before the line feed.
    EXPECT_EQ(print(*f.statements[2], 2), "\t\treturn \n");
    EXPECT_EQ(print(*f.statements[3]), "set y = a - (b - c) / -d\n");
    EXPECT_EQ(print(*f.statements[4]), "set z = not a == b and c or d\n");
    EXPECT_EQ(print(*f.statements[5]), "set r = function g\n");
    // Literals keep their source spelling: $FF does not turn into 255, nor 1.5e3 into 1500.
    EXPECT_EQ(print(*f.statements[6]), "call h($FF,'abcd',1.5e3,true,null)\n");
    // a parameter ends without a line feed and never carries tabs of its own
    EXPECT_EQ(print(*f.parameters[1]), "real b");
}

// Nesting adds one tab a level: exitwhen stands in a loop, in an elseif branch, in a function,
// hence three tabs. The branch of "elseif d" is empty and prints as its header alone.
TEST(print_visitor, blocks_and_headers) {
    auto script = parse("function f takes nothing returns nothing\n"
                        "if a then\n"
                        "call g()\n"
                        "elseif b then\n"
                        "loop\n"
                        "exitwhen c\n"
                        "endloop\n"
                        "elseif d then\n"
                        "else\n"
                        "return 1\n"
                        "endif\n"
                        "endfunction\n"
                        "constant native n takes integer a, real b returns code\n"
                        "type unit extends handle\n"
                        "globals\n"
                        "constant integer X = 1\n"
                        "unit array u\n"
                        "endglobals\n");
    // The native comes out with the word function and an endfunction line that its source did not
    // have, which is why the idempotence test below leaves natives out.
    EXPECT_EQ(print(*script),
              "function f takes nothing returns nothing\n"
              "\tif a then\n"
              "\t\tcall g()\n"
              "\telseif b then\n"
              "\t\tloop\n"
              "\t\t\texitwhen c\n"
              "\t\tendloop\n"
              "\telseif d then\n"
              "\telse\n"
              "\t\treturn 1\n"
              "\tendif\n"
              "endfunction\n"
              "constant native function n takes integer a,real b returns code\n"
              "endfunction\n"
              "type unit extends handle\n"
              "globals\n"
              "\tconstant integer X = 1\n"
              "\tunit array u\n"
              "endglobals\n");
}

TEST(print_visitor, successive_visits_append) {
    auto script = parse("type a extends handle\ntype b extends a\n");
    print_visitor printer;
    script->declarations[1]->accept(printer);
    script->declarations[0]->accept(printer);
    EXPECT_EQ(printer.output.view(), "type b extends a\ntype a extends handle\n");
}

TEST(print_visitor, printing_is_idempotent) {
    // Everything but natives prints in a form the parser reads back as the same tree.
    const std::string sources[] = {
        "function f takes integer a, real b returns integer\n"
        "    local integer array x\n"
        "    local boolean k = not (a < b) or x[0] != 2 and true\n"
        "    set x[(a + 1) * 2] = f(a, b) - -3\n"
        "    loop\n"
        "        exitwhen a >= 10\n"
        "        if a <= 3 then\n"
        "            return a / 2\n"
        "        elseif a > 4 then\n"
        "        else\n"
        "            call f(a, 1.)\n"
        "        endif\n"
        "    endloop\n"
        "    return\n"
        "endfunction\n",
        "globals\n  string s = \"q\\\"uote\" + \"x\"\n  code c = function f\n  handle h = null\nendglobals\n"
        "type t extends handle\n",
    };
    // Two printed texts are compared, not print and source, because printing already changes the
    // layout: four blanks become a tab and "f(a, b)" becomes "f(a,b)".
    for (const auto& source : sources) {
        auto first = parse(source);
        std::string once = print(*first);
        auto second = parse(once);
        EXPECT_EQ(print(*second), once);
    }
}

// Pieces are copied by size class (one to three bytes, four to seven, eight to sixteen,
// seventeen to thirty-two, longer): every size, appended at every offset of the room, must
// give what a plain string append gives, including across the room's growth.
TEST(printed_text, appends_every_piece_size_exactly) {
    std::string source;
    for (int i = 0; i < 80; ++i)
        source += static_cast<char>('A' + i % 58);
    printed_text text;
    std::string expected;
    for (std::size_t offset = 0; offset < 40; ++offset)
        for (std::size_t size = 0; size <= 70; ++size) {
            const std::string_view piece = std::string_view(source).substr(offset % 7, size);
            text += piece;
            expected += piece;
        }
    ASSERT_EQ(text.size(), expected.size());
    EXPECT_EQ(text.view(), expected);
    EXPECT_EQ(text.take(), expected);
}

// Runs of one byte (indentation) of up to eight are written as a whole word when the room
// has one past them: every count, ending at every distance from the room's end, must leave
// exactly the run and nothing of the word beyond it once the next piece is appended.
TEST(printed_text, appends_every_run_length_exactly) {
    printed_text text;
    std::string expected;
    for (std::size_t round = 0; round < 300; ++round)
        for (std::size_t count = 0; count <= 12; ++count) {
            text.append(count, '\t');
            expected.append(count, '\t');
            const std::string_view after = std::string_view("abcdefg").substr(0, round % 8);
            text += after;
            expected += after;
        }
    ASSERT_EQ(text.size(), expected.size());
    EXPECT_EQ(text.view(), expected);
    EXPECT_EQ(text.take(), expected);
}

} // namespace
} // namespace morvane
