// The run-time meaning of the instructions, on hand-written assembly where the case needs exact
// operands, and on compiled scripts where it is about what the compiler relies on: the machine
// model (registers, stack, frames), the type rules of stores, names resolved as the compiler
// resolved them, the entry function, and every limit at and just past it.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "vm/program.hpp"
#include "vm_test_support.hpp"

namespace morvane::testing {
namespace {

// A function main returning `type` whose `body` leaves the result in r00.
std::string main_returning(const std::string& type, const std::string& body) {
    // beginfunction is instruction 0, so the first line of body is instruction 1 and the return
    // follows body's last line. The fault tests count on this numbering. Text placed in front
    // shifts it: after a function of four instructions, main's beginfunction is 4 and its body
    // starts at 5.
    return "beginfunction \"main\" , " + type + "\n" + body + "\nreturn\nendfunction\n";
}

// -2147483648 cannot be written as a literal (literals saturate at 2147483647); these lines
// leave it in r09.
const std::string int_min = "loadliteral integer , 2147483647, r08\nneg r08\nloadliteral integer , 1, r09\n"
                            "sub r08 , r09 , r09";

// The result is compared in its printed form, which tells apart types that share a number: a null
// real prints 0.0, an integer zero prints 0.
struct value_case {
    const char* name;
    const char* type; // main's return type
    std::string body;
    const char* expected; // the printed form of the result
};

// The rows leave their result in r00, from where main returns it. The last operand of a binary
// operator is its destination, while neg, not and i2r change their register in place. Rows that
// start with int_min find -2147483647 - 1 in r09, and r08 is used up on the way.
TEST(interpreter, computes_operators_on_every_operand_kind) {
    // Integers keep the low 32 bits: 65536 * 65536 is 2^32 and gives 0, and 2147483647 * 2 is
    // 4294967294, which reads as -2. Division drops the fraction, so -7 / 2 is -3 and the
    // remainder is -7 - (-3 * 2) = -1. A real holds 24 significant bits, so i2r turns 16777217
    // (2^24 + 1) into 16777216.0; the comparison of the two must still tell them apart, so it
    // cannot round the integer that way first. The literal 1.5 has the bits 0x3FC00000, which is
    // 1069547520 as an integer.
    const value_case cases[] = {
        {"add wraps past the largest integer", "integer",
         "loadliteral integer , 2147483647, r01\nloadliteral integer , 1, r02\nadd r01 , r02 , r00", "-2147483648"},
        {"sub wraps past the smallest integer", "integer", int_min + "\nloadliteral integer , 1, r01\nsub r09 , r01 , r00",
         "2147483647"},
        {"mul wraps", "integer", "loadliteral integer , 65536, r01\nmul r01 , r01 , r00", "0"},
        {"mul wraps into the sign", "integer",
         "loadliteral integer , 2147483647, r01\nloadliteral integer , 2, r02\nmul r01 , r02 , r00", "-2"},
        {"div truncates toward zero", "integer",
         "loadliteral integer , 7, r01\nneg r01\nloadliteral integer , 2, r02\ndiv r01 , r02 , r00", "-3"},
        {"div by a negative truncates toward zero", "integer",
         "loadliteral integer , 7, r01\nloadliteral integer , 2, r02\nneg r02\ndiv r01 , r02 , r00", "-3"},
        {"div of two negatives", "integer",
         "loadliteral integer , 7, r01\nneg r01\nloadliteral integer , 2, r02\nneg r02\ndiv r01 , r02 , r00", "3"},
        {"the smallest integer divided by -1 wraps", "integer",
         int_min + "\nloadliteral integer , 1, r01\nneg r01\ndiv r09 , r01 , r00", "-2147483648"},
        {"the smallest integer mod -1", "integer", int_min + "\nloadliteral integer , 1, r01\nneg r01\nmod r09 , r01 , r00",
         "0"},
        {"mod takes the sign of the dividend", "integer",
         "loadliteral integer , 7, r01\nneg r01\nloadliteral integer , 2, r02\nmod r01 , r02 , r00", "-1"},
        {"neg of the smallest integer wraps", "integer", int_min + "\nneg r09\ncopyreg r09 , r00", "-2147483648"},
        {"an integer and a real give a real", "real",
         "loadliteral integer , 2, r01\nloadliteral real , 1.5, r02\nadd r01 , r02 , r00", "3.5"},
        {"real division", "real", "loadliteral real , 7.0, r01\nloadliteral integer , 2, r02\ndiv r01 , r02 , r00",
         "3.5"},
        {"real mod", "real", "loadliteral real , 7.5, r01\nloadliteral real , 2.0, r02\nmod r01 , r02 , r00", "1.5"},
        {"neg of a real", "real", "loadliteral real , 0.25, r00\nneg r00", "-0.25"},
        {"two strings join", "string",
         "loadliteral string , \"ab\", r01\nloadliteral string , \"c\\td\", r02\nadd r01 , r02 , r00", "abc\td"},
        {"the empty string joins", "string", "loadliteral string , \"\", r01\nloadliteral string , \"x\", r02\n"
                                             "add r01 , r02 , r00", "x"},
        {"i2r rounds to the nearest real", "real", "loadliteral integer , 16777217, r00\ni2r r00", "16777216.0"},
        {"a typed null real is 0.0", "real", "loadliteral real , 0, r00", "0.0"},
        {"a typed null string is empty", "string", "loadliteral string , 0, r00", ""},
        {"a typed null handle", "handle", "loadliteral handle , 0, r00", "null"},
        {"a real literal's bits in an integer literal", "integer", "loadliteral integer , 1.5, r00", "1069547520"},
        {"a function reference", "code", "loadfunc code , \"main\" , r00", "function main"},
        {"an integer equals a real of the same value", "boolean",
         "loadliteral integer , 3, r01\nloadliteral real , 3.0, r02\neq r01 , r02 , r00", "true"},
        {"16777217 is not the real 16777216", "boolean",
         "loadliteral integer , 16777217, r01\nloadliteral real , 16777216.0, r02\neq r01 , r02 , r00", "false"},
        {"integers and reals order by value", "boolean",
         "loadliteral integer , 2, r01\nloadliteral real , 2.5, r02\nlt r01 , r02 , r00", "true"},
        {"strings order byte by byte", "boolean",
         "loadliteral string , \"abc\", r01\nloadliteral string , \"abd\", r02\nlt r01 , r02 , r00", "true"},
        {"a longer string orders by its first bytes", "boolean",
         "loadliteral string , \"b\", r01\nloadliteral string , \"abc\", r02\ngt r01 , r02 , r00", "true"},
        {"le holds for equal strings", "boolean",
         "loadliteral string , \"same\", r01\nloadliteral string , \"same\", r02\nle r01 , r02 , r00", "true"},
        {"a string never equals an integer", "boolean",
         "loadliteral string , \"1\", r01\nloadliteral integer , 1, r02\nneq r01 , r02 , r00", "true"},
        {"the untyped null equals the null handle", "boolean",
         "loadliteral unknown , 0, r01\nloadliteral handle , 0, r02\neq r01 , r02 , r00", "true"},
        {"two references to one function are equal", "boolean",
         "loadfunc code , \"main\" , r01\nloadfunc code , \"main\" , r02\neq r01 , r02 , r00", "true"},
        {"a function reference is not null", "boolean",
         "loadfunc code , \"main\" , r01\nloadliteral code , 0, r02\neq r01 , r02 , r00", "false"},
        {"and", "boolean", "loadliteral boolean , true, r01\nloadliteral boolean , false, r02\nand r01 , r02 , r00",
         "false"},
        {"or", "boolean", "loadliteral boolean , false, r01\nloadliteral boolean , true, r02\nor r01 , r02 , r00", "true"},
        {"not", "boolean", "loadliteral boolean , false, r00\nnot r00", "true"},
    };
    for (const value_case& c : cases) {
        // Each row is a program of its own and must load the registers it reads, since reading one
        // that was never written is a fault.
        ran outcome = run_assembly(main_returning(c.type, c.body));
        EXPECT_EQ(outcome.error(), "") << c.name;
        EXPECT_EQ(vm_format_value(outcome.result.result), c.expected) << c.name;
    }
}

// text is a whole program rather than a body, because some faults need a second function, a global
// or code outside functions.
struct fault_case {
    const char* name;
    std::string text;
    std::string expected; // the whole formatted error
};

// The error text for a fault in function `function` at instruction `index` of a bare image.
std::string fault_in(const std::string& function, std::uint32_t index, const std::string& message) {
    // A bare image is placed by instruction index, so fault_in("main", 3, "division by zero") ends
    // in "at instruction 3". Faults outside functions open differently, and those rows spell out
    // their text.
    return "runtime error in function " + function + ": " + message + "\n  at instruction " + std::to_string(index) +
           "\n";
}

// The index names the instruction that detects the fault, which need not be the one that caused
// it. A wrong argument is reported by the callee's stackwritevar, not by callfunc in main, and a
// result of the wrong type by the return, not by the loadliteral that wrote r00.
TEST(interpreter, reports_each_runtime_fault_with_its_function_and_instruction) {
    // The stackwritevar is instruction 1 and binds slot 1, the value on top of the stack, to an
    // integer parameter; this is where a string argument is refused.
    const std::string f_takes_integer = "beginfunction \"f\" , void\nstackwritevar integer , r01 , \"a\"\n"
                                        "loadliteral void , 0, r00\nreturn\nendfunction\n";
    // For the integer division the two loadliteral lines are 1 and 2, so div is 3. A declaration
    // in front counts too: with constant at 0 and main at 1, the write to LIMIT is 3. The callee
    // rows show that f cannot pop below the height the stack had at the call, although
    // stackwritevar reads its arguments from there. The last three rows have no main, yet they
    // report their own fault: code outside functions runs before a missing entry is noticed.
    const fault_case cases[] = {
        {"integer division by zero",
         main_returning("integer", "loadliteral integer , 1, r01\nloadliteral integer , 0, r02\ndiv r01 , r02 , r00"),
         fault_in("main", 3, "division by zero")},
        {"real division by zero",
         main_returning("real", "loadliteral real , 1.5, r01\nloadliteral real , 0.0, r02\ndiv r01 , r02 , r00"),
         fault_in("main", 3, "division by zero")},
        {"mod by zero",
         main_returning("integer", "loadliteral integer , 1, r01\nloadliteral integer , 0, r02\nmod r01 , r02 , r00"),
         fault_in("main", 3, "division by zero")},
        {"an integer plus a string",
         main_returning("integer", "loadliteral integer , 1, r01\nloadliteral string , \"s\", r02\nadd r01 , r02 , r00"),
         fault_in("main", 3, "cannot add an integer and a string")},
        {"strings subtracted",
         main_returning("string", "loadliteral string , \"a\", r01\nsub r01 , r01 , r00"),
         fault_in("main", 2, "cannot subtract a string and a string")},
        {"booleans ordered",
         main_returning("boolean", "loadliteral boolean , true, r01\nlt r01 , r01 , r00"),
         fault_in("main", 2, "cannot compare a boolean and a boolean with <")},
        {"nothing compared",
         main_returning("boolean", "loadliteral void , 0, r01\nloadliteral integer , 1, r02\neq r01 , r02 , r00"),
         fault_in("main", 3, "cannot compare nothing and an integer with ==")},
        {"and on an integer",
         main_returning("boolean", "loadliteral integer , 1, r01\nloadliteral boolean , true, r02\nand r01 , r02 , r00"),
         fault_in("main", 3, "cannot combine an integer and a boolean with and")},
        {"a string negated", main_returning("string", "loadliteral string , \"a\", r00\nneg r00"),
         fault_in("main", 2, "cannot negate a string")},
        {"not on an integer", main_returning("integer", "loadliteral integer , 1, r00\nnot r00"),
         fault_in("main", 2, "cannot apply not to an integer")},
        {"i2r on a real", main_returning("real", "loadliteral real , 1.0, r01\ni2r r01"),
         fault_in("main", 2, "i2r on r01, which holds a real, not an integer")},
        {"a condition that is not a boolean", main_returning("void", "loadliteral integer , 1, r01\njf r01 , 4\nlabel 4"),
         fault_in("main", 2, "the condition in r01 is an integer, not a boolean")},
        {"a register read before anything was written to it", main_returning("integer", "copyreg r07 , r00"),
         fault_in("main", 1, "register r07 is read before anything was written to it")},
        {"stackpop on an empty stack", main_returning("void", "stackpop r01"),
         fault_in("main", 1, "stack underflow: stackpop with no value on the stack")},
        {"stackpopn of more than the stack holds",
         main_returning("void", "loadliteral integer , 1, r01\nstackpush r01\nstackpopn 0x02"),
         fault_in("main", 3, "stack underflow: stackpopn 2 with 1 value on the stack")},
        {"a callee popping its caller's values",
         "beginfunction \"f\" , void\nstackpop r01\nreturn\nendfunction\n" +
             main_returning("void", "loadliteral integer , 1, r01\nstackpush r01\ncallfunc \"f\""),
         fault_in("f", 1, "stack underflow: stackpop with no value on the stack")},
        {"a jump to a label that nothing defines", main_returning("void", "jmp 7"),
         fault_in("main", 1, "jump to label 7, which no label instruction defines")},
        {"a jump into another function",
         "beginfunction \"f\" , void\nlabel 3\nreturn\nendfunction\n" + main_returning("void", "jmp 3"),
         fault_in("main", 5, "jump to label 3, which stands in function f instead")},
        {"an unknown variable", main_returning("integer", "loadvar integer , \"ghost\" , r00"),
         fault_in("main", 1, "unknown variable ghost")},
        {"an unknown function", main_returning("void", "callfunc \"ghost\""),
         fault_in("main", 1, "unknown function ghost")},
        {"a string literal without text", main_returning("string", "loadliteral string , 5, r00"),
         fault_in("main", 1, "loadliteral string has no text: no name table entry lists instruction 1")},
        {"a handle literal other than null", main_returning("handle", "loadliteral handle , 5, r00"),
         fault_in("main", 1, "loadliteral handle , 5: only null (0) is a literal of that type")},
        {"an integer literal with a string constant", main_returning("integer", "loadliteral integer , \"x\", r00"),
         fault_in("main", 1, "loadliteral integer with a string constant")},
        {"argument slot 0",
         "beginfunction \"f\" , void\nstackwritevar integer , r00 , \"a\"\nreturn\nendfunction\n" +
             main_returning("void", "callfunc \"f\""),
         fault_in("f", 1, "parameter a names argument slot 0; slots count from 1")},
        {"an argument slot below the stack",
         "beginfunction \"f\" , void\nstackwritevar integer , r02 , \"a\"\nreturn\nendfunction\n" +
             main_returning("void", "loadliteral integer , 1, r01\nstackpush r01\ncallfunc \"f\""),
         fault_in("f", 1, "parameter a takes argument slot 2, but the stack holds 1 value below the call")},
        {"an argument of the wrong type",
         f_takes_integer + main_returning("void", "loadliteral string , \"s\", r01\nstackpush r01\ncallfunc \"f\""),
         fault_in("f", 1, "parameter a of f takes an integer, not a string")},
        {"a function that runs into its endfunction", "beginfunction \"main\" , void\nendfunction\n",
         fault_in("main", 1, "reaches endfunction without a return")},
        {"an array read as a whole",
         main_returning("integer", "local integer array , \"a\"\nloadvar integer , \"a\" , r00"),
         fault_in("main", 2, "a is an array: read one of its elements")},
        {"an array written as a whole",
         main_returning("void", "local integer array , \"a\"\nloadliteral integer , 1, r01\nwritevar r01 , \"a\""),
         fault_in("main", 3, "a is an array: a value goes into one of its elements")},
        {"a variable indexed",
         main_returning("integer", "local integer , \"x\"\nloadliteral integer , 0, r01\n"
                                   "loadarray integer , \"x\" , r01 , r00"),
         fault_in("main", 3, "x is not an array")},
        {"a real index",
         main_returning("integer", "local integer array , \"a\"\nloadliteral real , 1.0, r01\n"
                                   "loadarray integer , \"a\" , r01 , r00"),
         fault_in("main", 3, "the index of array a in r01 is a real, not an integer")},
        {"a negative index",
         main_returning("integer", "local integer array , \"a\"\nloadliteral integer , 1, r01\nneg r01\n"
                                   "loadarray integer , \"a\" , r01 , r00"),
         fault_in("main", 4, "index -1 is out of range for array a (0 to 8191)")},
        {"a boolean stored in an integer",
         main_returning("void", "local integer , \"x\"\nloadliteral boolean , true, r01\nwritevar r01 , \"x\""),
         fault_in("main", 3, "cannot store a boolean in integer variable x")},
        {"a string stored in an integer element",
         main_returning("void", "local integer array , \"a\"\nloadliteral string , \"s\", r01\n"
                                "loadliteral integer , 0, r02\nwritearray r01 , \"a\" , r02"),
         fault_in("main", 4, "cannot store a string in an element of integer array a")},
        {"null stored in an integer",
         main_returning("void", "local integer , \"x\"\nloadliteral unknown , 0, r01\nwritevar r01 , \"x\""),
         fault_in("main", 3, "cannot store null in integer variable x")},
        {"a result of the wrong type", main_returning("integer", "loadliteral string , \"s\", r00"),
         fault_in("main", 2, "returns a string; the function must return an integer")},
        {"a variable used before its declaration",
         main_returning("void", "loadliteral integer , 1, r01\nwritevar r01 , \"x\"\nlocal integer , \"x\""),
         fault_in("main", 2, "variable x is used before its declaration")},
        {"a local of a type code that names no type", main_returning("void", "local unknown , \"x\""),
         fault_in("main", 1, "local x is declared with type code 2, which names no type")},
        {"a return type code that names no value type", main_returning("unknown", "loadliteral unknown , 0, r00"),
         fault_in("main", 2, "function main declares return type code 2, which names no value type")},
        {"a constant written by a function",
         "constant integer , \"LIMIT\"\n" +
             main_returning("void", "loadliteral integer , 1, r01\nwritevar r01 , \"LIMIT\""),
         fault_in("main", 3, "cannot change the constant LIMIT")},
        {"derivetype without pushtype", "derivetype \"unit\"\n",
         "runtime error in the code outside functions: derivetype unit without a pushtype before it\n"
         "  at instruction 0\n"},
        {"a global used before its declaration", "loadliteral integer , 1, r01\nwritevar r01 , \"g\"\nglobal integer , \"g\"\n",
         "runtime error in the code outside functions: variable g is used before its declaration\n"
         "  at instruction 1\n"},
        {"a fault in a global's initial value",
         "global integer , \"g\"\nloadliteral integer , 1, r01\nloadliteral integer , 0, r02\ndiv r01 , r02 , r03\n",
         "runtime error in the initial value of global g: division by zero\n  at instruction 3\n"},
    };
    for (const fault_case& c : cases) {
        // These programs must load, or the text would begin with "invalid image" instead of
        // "runtime error".
        ran outcome = run_assembly(c.text);
        EXPECT_EQ(outcome.error(), c.expected) << c.name;
    }
}

// main puts 1 in r05 and f puts 2 there, so a result of 1 would mean that the call restored
// registers. A value needed after a call has to be kept where the callee does not write, such as
// the stack or a variable.
TEST(interpreter, keeps_one_register_file_across_calls) {
    // Calls save no register: the callee's r05 is what the caller reads afterwards.
    ran outcome = run_assembly("beginfunction \"f\" , void\nloadliteral integer , 2, r05\nreturn\nendfunction\n" +
                               main_returning("integer", "loadliteral integer , 1, r05\ncallfunc \"f\"\n"
                                                         "copyreg r05 , r00"));
    EXPECT_EQ(outcome.error(), "");
    EXPECT_EQ(vm_format_value(outcome.result.result), "2");
}

TEST(interpreter, leaves_arguments_to_the_caller_and_drops_what_a_callee_leaves) {
    // f binds its two arguments (slot 2 is the first), pushes a value of its own and returns; the
    // stack is then back to the arguments, which the caller still finds on top.
    const std::string f = "beginfunction \"f\" , integer\nstackwritevar integer , r02 , \"a\"\n"
                          "stackwritevar integer , r01 , \"b\"\nloadvar integer , \"a\" , r01\nstackpush r01\n"
                          "loadvar integer , \"b\" , r02\nsub r01 , r02 , r00\nreturn\nendfunction\n";
    // After the call the pops put 3 in r03 and 10 in r04; both are pushed back so that stackpopn
    // can drop them together. If the 10 that f pushed were still there, r03 would be 10 and r04
    // would be 3, and the result 7 * 10 + 3 = 73.
    ran outcome = run_assembly(
        f + main_returning("integer", "loadliteral integer , 10, r01\nstackpush r01\nloadliteral integer , 3, r02\n"
                                      "stackpush r02\ncallfunc \"f\"\nstackpop r03\nstackpop r04\nstackpush r04\n"
                                      "stackpush r03\nstackpopn 0x02\nmul r00 , r03 , r05\nadd r05 , r04 , r00"));
    // f gives 10 - 3 = 7; the arguments 3 and 10 were still there: 7 * 3 + 10.
    EXPECT_EQ(outcome.error(), "");
    EXPECT_EQ(vm_format_value(outcome.result.result), "31");
}

TEST(interpreter, lets_natives_take_their_own_arguments) {
    // Unlike a function call, a native call removes its arguments. The stack holds 1 and -5;
    // integer_abs takes the -5 and leaves 5 in r00, so the pop gives 1 and the sum is 6. Had the
    // -5 stayed, the pop would find it and the sum would be 0.
    ran outcome = run_assembly(main_returning(
        "integer", "loadliteral integer , 1, r01\nstackpush r01\nloadliteral integer , 5, r02\nneg r02\n"
                   "stackpush r02\ncallnative \"integer_abs\"\nstackpop r03\nadd r00 , r03 , r00"));
    EXPECT_EQ(outcome.error(), "");
    EXPECT_EQ(vm_format_value(outcome.result.result), "6");
}

TEST(interpreter, gives_nothing_for_the_result_of_a_function_that_returns_nothing) {
    // set does not compare types when compiling, so the value of a call of f is stored as such.
    ran outcome = run_script("function f takes nothing returns nothing\n"
                             "endfunction\n"
                             "function main takes nothing returns nothing\n"
                             "    local integer x = 1\n"
                             "    set x = f()\n"
                             "endfunction\n");
    // In a compiled script the place is the text of the statement, not an instruction index.
    EXPECT_EQ(outcome.error(), "runtime error in function main: cannot store nothing in integer variable x\n"
                               "  at: set x = f()\n");
}

// Runs scripts whose refused declarations the compiler reports; the refusal lines must be
// `refusals`.
ran run_with_refusals(const std::vector<std::string>& scripts, const std::string& refusals) {
    // The refusals are collected here while compile_container still gives a container: a refused
    // declaration does not end the compilation, and the program that results is run.
    std::string messages;
    std::string container = compile_container(scripts, &messages);
    EXPECT_EQ(messages, refusals);
    return run_bytes(container);
}

// The order of declarations decides which symbol the compiler keeps, and the interpreter has to
// arrive at the same one. Moving a block or a script in these cases therefore changes the expected
// output.
TEST(interpreter, resolves_names_as_the_compiler_resolved_them) {
    const std::string natives = "native print_integer takes integer value returns nothing\n";
    // A global declared again in a later script names the first one, so the later initial
    // value goes into it.
    ran twice = run_with_refusals({"globals\n    integer x = 1\nendglobals\n",
                                   natives + "globals\n    integer x = 2\nendglobals\n"
                                             "function main takes nothing returns nothing\n"
                                             "    call print_integer(x)\nendfunction\n"},
                                  "<variable> Symbol \"x\" already exists\n");
    EXPECT_EQ(twice.error(), "");
    EXPECT_EQ(twice.output, "2\n");

    // A local that shares its name with an earlier global is refused: the function's x is the
    // global. One that shares it with a later global is the function's own.
    ran shadowing = run_with_refusals(
        {natives + "globals\n    integer x = 1\nendglobals\n"
                   "function show takes nothing returns nothing\n    call print_integer(x)\nendfunction\n"
                   "function own takes nothing returns integer\n    local integer y = 3\n    return y\nendfunction\n"
                   "globals\n    integer y = 10\nendglobals\n"
                   "function main takes nothing returns nothing\n    local integer x = 5\n    call print_integer(x)\n"
                   "    call show()\n    call print_integer(own())\n    call print_integer(y)\nendfunction\n"},
        "<variable> Symbol \"x\" already exists\n");
    EXPECT_EQ(shadowing.error(), "");
    // The initial value of main's refused local goes into the global x, so main prints 5 and show
    // does too. The y in own was declared before the global y, so it is a local and gives 3; the
    // last line prints the untouched global, 10.
    EXPECT_EQ(shadowing.output, "5\n5\n3\n10\n");

    // A function defined again is refused; calls reach the first definition.
    ran functions = run_with_refusals(
        {natives + "function f takes nothing returns integer\n    return 1\nendfunction\n",
         natives + "function f takes nothing returns integer\n    return 2\nendfunction\n"
                   "function main takes nothing returns nothing\n    call print_integer(f())\nendfunction\n"},
        "<function/native> Symbol \"print_integer\" already exists\n"
        "<function/native> Symbol \"f\" already exists\n");
    EXPECT_EQ(functions.error(), "");
    // A 2 would mean that the call went to the later f, although that one stands in the same
    // script as the caller. print_integer is refused a second time as well, because both scripts
    // begin with the natives line, and calls of it still work.
    EXPECT_EQ(functions.output, "1\n");

    // A global whose type names no type is refused, yet its initial value is compiled.
    ran untyped = run_with_refusals({"globals\n    widget w = null\nendglobals\n"
                                     "function main takes nothing returns nothing\nendfunction\n"},
                                    "<variable> Symbol \"w\" is of non-existent type \"widget\"\n");
    // The refusal leaves no variable w, so storing the initial value finds no such name. That code
    // runs outside functions, so the error names the global and not main.
    EXPECT_EQ(untyped.error(), "runtime error in the initial value of global w: unknown variable w\n");
}

// One options object goes through the whole test and the steps build on each other: the entry
// changes first, then the argument, then the list is emptied, then the entry names a function the
// script lacks. A step that is moved needs its own setup.
TEST(interpreter, runs_an_entry_chosen_by_name_with_arguments) {
    const std::string script = "function twice takes integer n returns integer\n    return n * 2\nendfunction\n"
                               "function half takes real r returns real\n    return r / 2\nendfunction\n";
    vm_run_options options;
    options.entry = "twice";
    options.arguments = {vm_value::integer(21)};
    ran doubled = run_script(script, options);
    EXPECT_EQ(doubled.error(), "");
    EXPECT_EQ(vm_format_value(doubled.result.result), "42");

    options.entry = "half";
    // The argument is still the integer 21, while r is a real. The result 10.5 shows that binding
    // converts it: an integer 21 divided by 2 would truncate to 10.
    ran halved = run_script(script, options);
    EXPECT_EQ(halved.error(), "");
    EXPECT_EQ(vm_format_value(halved.result.result), "10.5");

    // The type is checked as the parameter is bound, inside half, so the place is the function's
    // header line.
    options.arguments = {vm_value::string("x")};
    EXPECT_EQ(run_script(script, options).error(),
              "runtime error in function half: parameter r of half takes a real, not a string\n"
              "  at: function half takes real r returns real\n");
    // A wrong number of arguments is refused before the function starts, so that error has neither
    // "in function" nor a second line.
    options.arguments.clear();
    EXPECT_EQ(run_script(script, options).error(), "runtime error: function half takes 1 argument, but the run passes 0\n");
    options.entry = "main";
    EXPECT_EQ(run_script(script, options).error(), "runtime error: there is no function main to run\n");
}

// Each limit is tried from both sides: a run that just fits must pass, and one unit less room, or
// one unit more use, must fault. The passing half matters as much, since it catches a limit that
// stops one too early.
TEST(interpreter, stops_at_each_limit_just_past_it) {
    // Steps: skipping main's body outside functions, then loadliteral and return.
    const std::string smallest = main_returning("void", "loadliteral void , 0, r00");
    vm_run_options options;
    options.limits.max_steps = 3;
    EXPECT_EQ(run_assembly(smallest, options).error(), "");
    EXPECT_EQ(run_assembly(smallest, options).result.steps, 3u);
    options.limits.max_steps = 2;
    // The step refused is the third one, the return, which is instruction 2 because beginfunction
    // is 0.
    EXPECT_EQ(run_assembly(smallest, options).error(),
              fault_in("main", 2, "step limit reached: the run takes more than 2 steps"));

    // A compiled loop: whatever its step count, that count suffices and one fewer does not.
    const std::string counting = "function main takes nothing returns nothing\n    local integer i = 0\n    loop\n"
                                 "        exitwhen i == 100\n        set i = i + 1\n    endloop\nendfunction\n";
    // The count is measured rather than written down, so the test holds when the compiler makes
    // different code for the loop.
    const std::uint64_t steps = run_script(counting).result.steps;
    options.limits.max_steps = steps;
    EXPECT_EQ(run_script(counting, options).error(), "");
    options.limits.max_steps = steps - 1;
    EXPECT_EQ(run_script(counting, options).result.error->fault, vm_fault::step_limit);

    // main, then down(3), down(2), down(1), down(0): five frames.
    const std::string nesting = "function down takes integer n returns nothing\n    if n > 0 then\n"
                                "        call down(n - 1)\n    endif\nendfunction\n"
                                "function main takes nothing returns nothing\n    call down(3)\nendfunction\n";
    // Goes back to the default limits; the tight step limit above would otherwise still apply to
    // the runs below.
    options = {};
    options.limits.max_call_depth = 5;
    EXPECT_EQ(run_script(nesting, options).error(), "");
    // Now main and down(3) to down(1) fill the depth, and down(1) fails when it tries to call
    // down(0). The callee does not start, so the place is the caller's statement.
    options.limits.max_call_depth = 4;
    EXPECT_EQ(run_script(nesting, options).error(),
              "runtime error in function down: call depth limit reached: calling down would nest more than 4 calls\n"
              "  at: call down(n - 1)\n");

    // The pushes are instructions 2 to 4 of main, so one more push after them is instruction 5.
    // Reaching a height of exactly 3 is allowed.
    const std::string pushes = "loadliteral integer , 1, r01\nstackpush r01\nstackpush r01\nstackpush r01\n";
    options = {};
    options.limits.max_stack_values = 3;
    EXPECT_EQ(run_assembly(main_returning("void", pushes + "stackpopn 0x03\nloadliteral void , 0, r00"), options).error(),
              "");
    EXPECT_EQ(run_assembly(main_returning("void", pushes + "stackpush r01"), options).error(),
              fault_in("main", 5, "stack overflow: more than 3 values on the stack"));

    options = {};
    options.limits.max_string_bytes = 4;
    // ab and cd join to 4 bytes, which just fits. The longer program adds ab to that once more,
    // and 4 + 2 = 6 bytes are refused at instruction 4.
    const std::string join = "loadliteral string , \"ab\", r01\nloadliteral string , \"cd\", r02\nadd r01 , r02 , r00";
    EXPECT_EQ(run_assembly(main_returning("string", join), options).error(), "");
    EXPECT_EQ(run_assembly(main_returning("string", join + "\nadd r00 , r01 , r00"), options).error(),
              fault_in("main", 4, "string too long: joining the two would make 6 bytes, more than 4"));
}

TEST(interpreter, ends_an_endless_loop_at_the_step_limit) {
    vm_run_options options;
    // From step 2 on, the even steps are label and the odd ones jmp. An even limit therefore
    // refuses the jmp at instruction 2; an odd one would refuse the label at 1, and the expected
    // index would change.
    options.limits.max_steps = 1000;
    // Step 1 skips main outside functions; then label and jmp alternate, so the 1001st step is
    // the jmp.
    EXPECT_EQ(run_assembly(main_returning("void", "label 1\njmp 1"), options).error(),
              fault_in("main", 2, "step limit reached: the run takes more than 1000 steps"));
}

TEST(interpreter, charges_allocations_as_steps) {
    // Growing an array to its last index allocates all 8192 elements: far more than a handful
    // of instructions' worth of steps. A global array, so that no frame's locals add to the
    // charge.
    ran outcome = run_assembly("global integer array , \"a\"\n" +
                               main_returning("void", "loadliteral integer , 8191, r01\nwritearray r01 , \"a\" , r01\n"
                                                      "loadliteral void , 0, r00"));
    EXPECT_EQ(outcome.error(), "");
    // The 6 are global, the skip over main, loadliteral, writearray, loadliteral and return. The
    // rest is the array at one step per 64 bytes: with a vm_value of 16 bytes that is 8192 * 16 /
    // 64 = 2048, so 2054 in all. As 8192 is a multiple of 64, the division is exact for any size
    // of value.
    EXPECT_EQ(outcome.result.steps, 6u + 8192u * sizeof(vm_value) / 64u);
}

// where holds the word LIMIT instead of a number, because the limit that stops the run is known
// only once its peak has been measured.
struct memory_case {
    const char* name;
    std::string program;   // a script, or assembly text when `assembly`
    bool assembly;
    std::uint64_t at_least; // the bytes that the run must hold at its peak (a local, with its
                            // value and its array's elements, takes more than two values)
    std::string where;     // how the error at one byte less than that peak places itself
};

// A program holds its most memory at its last allocation; its peak is then the least limit it
// runs under, and one byte less stops it at that allocation. The lower bound on the peak shows
// that the kind of memory of each case counts.
TEST(interpreter, stops_at_the_memory_limit_whatever_fills_it) {
    const std::size_t value = sizeof(vm_value);
    // 16 bytes doubled 12 times make a text of 16 * 4096 = 65536 bytes. A second loop of 32 rounds
    // is then opened and left open, so a case that uses this must add the loop's body, the step of
    // i, endloop and endfunction.
    const std::string doubling = "    local string text = \"0123456789abcdef\"\n    local integer i = 0\n    loop\n"
                                 "        exitwhen i == 12\n        set text = text + text\n        set i = i + 1\n"
                                 "    endloop\n    set i = 0\n    loop\n        exitwhen i == 32\n";
    // 32 texts of 65536 bytes are 32u << 16 = 2097152; the joined "!" and string_upper make a text
    // per round, so the elements do not all hold the same one. A write at index 8191 makes an
    // array hold 8192 elements. A frame of the first down has four variables (n, a, b, c), counted
    // as two values each, and down(40) to down(0) are 41 frames with an array each. In the stack
    // case the push is instruction 5, after three loads and the label, and it runs 50000 times.
    const memory_case cases[] = {
        {"strings that concatenation builds",
         "globals\n    string array kept\nendglobals\nfunction main takes nothing returns nothing\n" + doubling +
             "        set kept[i] = text + \"!\"\n        set i = i + 1\n    endloop\nendfunction\n",
         false, 32u << 16, "function main: memory limit reached: the run would hold more than LIMIT bytes\n"
                           "  at: set kept[i] = text + \"!\"\n"},
        {"strings that a native returns",
         "native string_upper takes string text returns string\nglobals\n    string array kept\nendglobals\n"
         "function main takes nothing returns nothing\n" + doubling +
             "        set kept[i] = string_upper(text)\n        set i = i + 1\n    endloop\nendfunction\n",
         false, 32u << 16, "function main: memory limit reached: the run would hold more than LIMIT bytes\n"
                           "  at: set kept[i] = string_upper(text)\n"},
        {"arrays",
         "globals\n    integer array a\n    real array b\n    boolean array c\nendglobals\n"
         "function main takes nothing returns nothing\n    set a[8191] = 1\n    set b[8191] = 1.5\n"
         "    set c[8191] = true\nendfunction\n",
         false, 3 * 8192 * value, "function main: memory limit reached: the run would hold more than LIMIT bytes\n"
                                  "  at: set c[8191] = true\n"},
        {"frames and their locals",
         "function down takes integer n returns integer\n    local integer a = n\n    local real b = 1.5\n"
         "    local string c = \"x\"\n    if n == 0 then\n        return 0\n    endif\n    return down(n - 1) + a\n"
         "endfunction\nfunction main takes nothing returns nothing\n    call down(3000)\nendfunction\n",
         false, 3000 * 4 * 2 * value, "function down: memory limit reached: the run would hold more than LIMIT bytes\n"
                                  "  at: return down(n - 1) + a\n"},
        {"arrays of frames",
         "function down takes integer n returns integer\n    local integer array cells\n    set cells[8191] = n\n"
         "    if n == 0 then\n        return 0\n    endif\n    return down(n - 1) + cells[8191]\nendfunction\n"
         "function main takes nothing returns nothing\n    call down(40)\nendfunction\n",
         false, 41 * 8192 * value, "function down: memory limit reached: the run would hold more than LIMIT bytes\n"
                                   "  at: set cells[8191] = n\n"},
        {"the value stack",
         main_returning("void", "loadliteral integer , 0, r01\nloadliteral integer , 1, r02\n"
                                "loadliteral integer , 50000, r03\nlabel 1\nstackpush r01\nadd r01 , r02 , r01\n"
                                "lt r01 , r03 , r04\njt r04 , 1\nloadliteral void , 0, r00"),
         true, 50000 * value, "function main: memory limit reached: the run would hold more than LIMIT bytes\n"
                              "  at instruction 5\n"},
    };
    for (const memory_case& c : cases) {
        // The three runs of a case go through here so that they differ in nothing but the limit.
        // That is what lets the peak of the first serve as the limit of the others.
        const auto run = [&c](std::uint64_t limit) {
            vm_run_options options;
            options.limits.max_memory = limit;
            return c.assembly ? run_assembly(c.program, options) : run_script(c.program, options);
        };
        // 1 GiB leaves the run room to end by itself. If it failed, its peak would say nothing,
        // hence the ASSERT after it.
        ran roomy = run(std::uint64_t(1) << 30);
        ASSERT_EQ(roomy.error(), "") << c.name;
        // This is the most that the run held at one time, not what is left at its end.
        const std::uint64_t peak = roomy.result.memory;
        EXPECT_GE(peak, c.at_least) << c.name;
        // A container that doubles as it grows holds up to three times its contents at once.
        EXPECT_LT(peak, 4 * c.at_least) << c.name;

        // The limit is the largest amount allowed, so a run that needs exactly peak bytes passes.
        // It must also reach the same peak again, since the last run relies on the count being
        // repeatable.
        ran just_enough = run(peak);
        EXPECT_EQ(just_enough.error(), "") << c.name;
        EXPECT_EQ(just_enough.result.memory, peak) << c.name;

        ran one_short = run(peak - 1);
        ASSERT_TRUE(one_short.result.error) << c.name;
        EXPECT_EQ(one_short.result.error->fault, vm_fault::memory_limit) << c.name;
        // A copy, as the row is const. The number put in is this run's own limit, peak - 1. The 5
        // is the length of LIMIT, and a where without that word would make replace throw.
        std::string where = c.where;
        where.replace(where.find("LIMIT"), 5, std::to_string(peak - 1));
        EXPECT_EQ(one_short.error(), "runtime error in " + where) << c.name;
        // The allocation that was refused must not appear in the count.
        EXPECT_LE(one_short.result.memory, peak - 1) << c.name;
    }
}

// Memory counts while it is held: what a run lets go of (a string overwritten, a returning
// call's locals and arrays) no longer counts, so a long run that holds little stays far below
// what it allocates over its course.
TEST(interpreter, counts_only_the_memory_a_run_still_holds) {
    // After 12 doublings base holds 65536 bytes. Each of the 500 rounds then calls fill, whose
    // local array grows to 8192 elements and goes away on return, and replaces text with a new
    // one.
    const std::string script =
        "native integer_to_string takes integer value returns string\n"
        "function fill takes integer n returns integer\n    local integer array cells\n    set cells[8191] = n\n"
        "    return cells[8191]\nendfunction\n"
        "function main takes nothing returns nothing\n    local string base = \"0123456789abcdef\"\n"
        "    local string text\n    local integer i = 0\n    loop\n        exitwhen i == 12\n"
        "        set base = base + base\n        set i = i + 1\n    endloop\n    set i = 0\n    loop\n"
        "        exitwhen i == 500\n        set text = base + integer_to_string(fill(i))\n        set i = i + 1\n"
        "    endloop\nendfunction\n";
    vm_run_options options;
    // Allocations are charged as steps, and 500 arrays at one step per 64 bytes make 64000 steps
    // for each byte of a vm_value. The high limit keeps that out of a test about memory.
    options.limits.max_steps = 1'000'000'000;
    ran outcome = run_script(script, options);
    EXPECT_EQ(outcome.error(), "");
    // Over the run: 500 arrays of 8192 values and 500 texts of 64 KiB. Held at once: one array,
    // the base and a few texts that registers and the variable still hold.
    EXPECT_GE(outcome.result.memory, 8192 * sizeof(vm_value) + (2u << 16));
    // Eight texts are 8 << 16 = 524288 bytes, while 500 texts that were never let go would take
    // 32768000. The lower bound before this shows that the array and the texts are counted in the
    // first place.
    EXPECT_LT(outcome.result.memory, 8192 * sizeof(vm_value) + (8u << 16));
}

// The texts a run builds count in the run's memory, yet a host may keep them past the run: the
// entry's result, and whatever a native kept of its arguments. Letting go of them afterwards
// is safe (the sanitizer builds check that).
TEST(interpreter, lets_the_host_keep_the_strings_of_a_finished_run) {
    // Declared ahead of the registry and the run, so it outlives both; the native's lambda holds
    // it by reference.
    std::vector<vm_value> kept;
    native_registry natives = vm_builtin_natives();
    natives.bind("keep", {{vm_type::string, "text"}}, vm_type::nothing, [&kept](native_call& call) {
        kept.push_back(call[0]);
        return vm_value::nothing();
    });
    // Both texts are built by + during the run. One leaves it through the native and the other as
    // main's result, so both ways out are covered.
    const std::string script = "native keep takes string text returns nothing\n"
                               "function main takes nothing returns string\n    local string text = \"kept\"\n"
                               "    set text = text + \" after the run\"\n    call keep(text)\n"
                               "    return text + \"!\"\nendfunction\n";
    // Held in an optional so that reset can destroy the outcome while result and kept are still in
    // use; the checks after it then read texts whose run is gone.
    std::optional<ran> outcome = run_script(script, {}, natives);
    EXPECT_EQ(outcome->error(), "");
    const vm_value result = outcome->result.result;
    outcome.reset();
    EXPECT_EQ(result.text(), "kept after the run!");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].text(), "kept after the run");
}

// The threads share one loaded program and one set of natives, both const, and have their options
// and output to themselves. fib(18) makes 8361 calls, which gives the runs time to overlap, so
// that state shared by mistake can show as a wrong number.
TEST(interpreter, runs_one_program_on_several_threads_at_once) {
    std::string container = compile_container({"native print_integer takes integer value returns nothing\n"
                                               "function fib takes integer n returns integer\n    if n < 2 then\n"
                                               "        return n\n    endif\n    return fib(n - 1) + fib(n - 2)\n"
                                               "endfunction\n"
                                               "function main takes nothing returns nothing\n"
                                               "    call print_integer(fib(18))\nendfunction\n"});
    vm_load_result loaded = vm_load(container);
    ASSERT_TRUE(loaded.program) << loaded.error;
    // Refers into loaded, which therefore has to live until the threads have been joined.
    const vm_program& program = *loaded.program;
    const native_registry natives = vm_builtin_natives();
    // Sized before the first thread starts and not resized afterwards: the threads hold references
    // to its elements, which a reallocation would leave dangling.
    std::vector<std::string> outputs(4);
    std::vector<std::thread> threads;
    for (std::string& output : outputs)
        threads.emplace_back([&program, &natives, &output] {
            vm_run_options options;
            // Appends, so output handed over in several pieces is kept whole. Each thread writes
            // to its own string, and no lock is needed.
            options.output = [&output](std::string_view text) { output += text; };
            vm_run_result result = vm_run(program, natives, options);
            // The error text replaces the output, so a failed run shows its reason in the
            // comparison on the main thread.
            if (!result.ok())
                output = vm_format_error(*result.error);
        });
    // The strings may be read only once their writers have ended, and destroying a std::thread
    // that is still joinable would end the process.
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& output : outputs)
        EXPECT_EQ(output, "2584\n");
}

TEST(interpreter, gives_its_errors_as_diagnostics_placed_by_function_and_statement) {
    const ran listed = run_script("function main takes nothing returns nothing\n"
                                  "    local integer zero = 0\n"
                                  "    set zero = 1 / zero\n"
                                  "endfunction\n");
    ASSERT_TRUE(listed.result.error);
    const diagnostic runtime = vm_diagnostic(*listed.result.error);
    EXPECT_EQ(runtime.code, diagnostic_code::runtime_error);
    EXPECT_EQ(runtime.origin, diagnostic_origin::program);
    EXPECT_EQ(runtime.subject, "function main");
    EXPECT_EQ(runtime.message, "division by zero");
    // The formatted error puts two spaces before this line and a line break after it; the
    // diagnostic holds the bare text.
    EXPECT_EQ(runtime.continuation, std::vector<std::string>{"at: set zero = 1 / zero"});

    const ran bare = run_assembly("derivetype \"unit\"\n");
    ASSERT_TRUE(bare.result.error);
    EXPECT_EQ(vm_diagnostic(*bare.result.error).continuation, std::vector<std::string>{"at instruction 0"});

    // These bytes fail while loading, before there is a function or statement to point to. The
    // code therefore differs, and subject and continuation stay empty.
    const ran refused = run_bytes("not a program");
    ASSERT_TRUE(refused.result.error);
    const diagnostic invalid = vm_diagnostic(*refused.result.error);
    EXPECT_EQ(invalid.code, diagnostic_code::invalid_image);
    EXPECT_TRUE(invalid.subject.empty() && invalid.continuation.empty());
}

} // namespace
} // namespace morvane::testing

namespace morvane::testing {
namespace {

// A raised interrupt ends a run within one poll's worth of steps; the error keeps every frame
// that was running, innermost first, each at the statement it was running.
TEST(interpreter, ends_at_an_interrupt_with_its_frames) {
    const std::string script = "native raise takes nothing returns nothing\n"
                               "function spin takes integer n returns nothing\n"
                               "    if n > 0 then\n        call spin(n - 1)\n    endif\n"
                               "    call raise()\n    loop\n    endloop\nendfunction\n"
                               "function main takes nothing returns nothing\n    call spin(3)\nendfunction\n";
    std::atomic<bool> raised{false};
    native_registry natives = vm_builtin_natives();
    natives.bind("raise", {}, vm_type::nothing, [&raised](native_call&) {
        raised = true; // as another thread would
        return vm_value::nothing();
    });
    vm_run_options options;
    options.interrupt = &raised;
    ran outcome = run_script(script, options, natives);
    ASSERT_TRUE(outcome.result.error);
    const vm_error& error = *outcome.result.error;
    EXPECT_EQ(error.fault, vm_fault::interrupted);
    // The poll lands where the step count reaches it: on one of the endless loop's statements.
    EXPECT_TRUE(outcome.error() == "runtime error in function spin: interrupted by the host\n  at: loop\n" ||
                outcome.error() == "runtime error in function spin: interrupted by the host\n  at: endloop\n")
        << outcome.error();
    EXPECT_LE(outcome.result.steps, 4096u + 100u); // the steps before the raise, and one poll
    std::vector<std::string> frames;
    const vm_program program = *vm_load_container(compile_container({script})).program;
    for (const vm_frame& frame : error.frames)
        frames.push_back(program.functions[frame.function].name + ": " +
                         program.functions[frame.function].statements[frame.statement].source);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0], error.statement == "loop" ? "spin: loop" : "spin: endloop");
    EXPECT_EQ(std::vector<std::string>(frames.begin() + 1, frames.end()),
              (std::vector<std::string>{"spin: call spin(n - 1)", "spin: call spin(n - 1)", "spin: call spin(n - 1)",
                                        "main: call spin(3)"}));

    // Lowered, the interrupt changes nothing: the step limit ends the run as before.
    natives.bind("raise", {}, vm_type::nothing, [](native_call&) { return vm_value::nothing(); });
    raised = false;
    options.limits.max_steps = 10000;
    EXPECT_EQ(run_script(script, options, natives).result.error->fault, vm_fault::step_limit);
}

} // namespace
} // namespace morvane::testing
