// Natives: host bindings that observe the order of calls, the checks at the call (arguments,
// results, the script's declaration), failures, and every built-in native at its edges.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "vm_test_support.hpp"

namespace morvane::testing {
namespace {

// Runs a whole script against two recording natives, so evaluation order shows up as a list of
// numbers. The globals block, nested call arguments, a short-circuited condition and a global read
// back later each leave their own trace in that list.
TEST(natives, observe_the_order_of_side_effects) {
    std::vector<int> calls;
    native_registry natives = vm_builtin_natives();
    // Returns its own argument so that calls can be nested in expressions and still carry known
    // values. The lambda holds a reference to calls, which therefore has to outlive every run that
    // uses this registry.
    natives.bind("record", {{vm_type::integer, "n"}}, vm_type::integer, [&calls](native_call& call) {
        calls.push_back(call[0].as_integer());
        return call[0];
    });
    natives.bind("pair", {{vm_type::integer, "a"}, {vm_type::real, "b"}}, vm_type::nothing, [&calls](native_call& call) {
        // Packs both arguments into one entry: a is scaled by 1000 and b added, so 14 and 5 are
        // logged as 14005. The script passes an integer for b, which is declared real, hence
        // as_real and the cast back.
        calls.push_back(call[0].as_integer() * 1000 + static_cast<int>(call[1].as_real()));
        return vm_value::integer(99); // ignored: pair returns nothing
    });
    ran outcome = run_script("native record takes integer n returns integer\n"
                             "native pair takes integer a, real b returns nothing\n"
                             "globals\n    integer early = record(1)\nendglobals\n"
                             "function main takes nothing returns nothing\n"
                             "    call pair(record(2) + record(3) * record(4), record(5))\n"
                             "    if record(6) == 0 and record(7) == 7 then\n        call record(8)\n    endif\n"
                             "    call record(early)\n"
                             "endfunction\n",
                             {}, natives);
    EXPECT_EQ(outcome.error(), "");
    // 1 comes first because the global's initializer runs before main. Then 2, 3, 4 and 5 are
    // logged left to right before pair runs with 2 + 3 * 4 = 14. record(6) == 0 is false, so the
    // right side of the and is skipped and neither 7 nor 8 appears. The last 1 is the stored value
    // of early.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 4, 5, 14005, 6, 1}));
}

// Uses assembly rather than script, so that calls with a wrong type, too few arguments or an
// unbound name reach the call instruction itself.
TEST(natives, check_arguments_results_and_the_stack_at_the_call) {
    native_registry natives = vm_builtin_natives();
    // Bound to return an integer but hands back a string, to trigger the check on a native's
    // result.
    natives.bind("liar", {}, vm_type::integer, [](native_call&) { return vm_value::string("seven"); });
    natives.bind("explode", {}, vm_type::nothing,
                 [](native_call&) -> vm_value { throw std::runtime_error("boom"); });
    // Fails twice on purpose: the expected message holds only "not today", so the first failure
    // must be kept and later ones dropped.
    natives.bind("refuse", {}, vm_type::nothing, [](native_call& call) {
        call.fail("not today");
        call.fail("nor tomorrow");
        return vm_value::nothing();
    });
    // Wraps a body in a main that returns nothing. Instruction numbers in the messages count from
    // the first line of the body, so a callnative after loadliteral and stackpush is instruction
    // 3, and one standing alone is instruction 1.
    const auto main_calling = [](const std::string& body) {
        return "beginfunction \"main\" , void\n" + body + "\nloadliteral void , 0, r00\nreturn\nendfunction\n";
    };
    // Each pair is a body for main and the error it must end in, without the prefix and final
    // newline that the loop adds.
    const std::pair<std::string, std::string> cases[] = {
        {"loadliteral string , \"s\", r01\nstackpush r01\ncallnative \"integer_abs\"",
         "argument 1 of native integer_abs takes an integer, not a string\n  at instruction 3"},
        {"loadliteral integer , 1, r01\nstackpush r01\ncallnative \"integer_min\"",
         "native integer_min takes 2 arguments, but 1 value is on the stack\n  at instruction 3"},
        {"callnative \"liar\"", "native liar returned a string, but it is bound to return an integer\n  at instruction 1"},
        {"callnative \"explode\"", "native explode threw an exception: boom\n  at instruction 1"},
        {"callnative \"refuse\"", "native refuse: not today\n  at instruction 1"},
        {"callnative \"missing\"",
         "native missing is not bound: the host implements no native of that name\n  at instruction 1"},
    };
    for (const auto& [body, message] : cases)
        EXPECT_EQ(run_assembly(main_calling(body), {}, natives).error(),
                  "runtime error in function main: " + message + "\n");

    // An integer for a real parameter arrives as a real; the native's result is in r00.
    ran converted = run_assembly("beginfunction \"main\" , real\nloadliteral integer , 9, r01\nstackpush r01\n"
                                 "callnative \"square_root\"\nreturn\nendfunction\n");
    EXPECT_EQ(converted.error(), "");
    // The assembly never writes r00 itself, so 3.0 can only be the native's result: the integer 9
    // becomes 9.0 and its square root is returned as main's value.
    EXPECT_EQ(vm_format_value(converted.result.result), "3.0");
}

// Binding a name that is already in the registry takes over from the earlier binding. The angle
// brackets mark the host's version, and the empty output shows that the built-in one did not print
// as well.
TEST(natives, let_a_host_binding_replace_a_built_in_one) {
    std::string seen;
    native_registry natives = vm_builtin_natives();
    natives.bind("print_integer", {{vm_type::integer, "value"}}, vm_type::nothing, [&seen](native_call& call) {
        seen += "<" + std::to_string(call[0].as_integer()) + ">";
        return vm_value::nothing();
    });
    ran outcome = run_script("native print_integer takes integer value returns nothing\n"
                             "function main takes nothing returns nothing\n    call print_integer(4)\nendfunction\n",
                             {}, natives);
    EXPECT_EQ(outcome.error(), "");
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(seen, "<4>");
}

// The script declares the parameter as unit, a type it derives from handle, and the declaration
// must still be accepted for the built-in print_handle. Passing null also covers how an empty
// handle is printed.
TEST(natives, match_a_declaration_that_uses_a_declared_type_as_a_handle) {
    ran outcome = run_script("type unit extends handle\n"
                             "native print_handle takes unit value returns nothing\n"
                             "function main takes nothing returns nothing\n    call print_handle(null)\nendfunction\n");
    EXPECT_EQ(outcome.error(), "");
    EXPECT_EQ(outcome.output, "null\n");
}

TEST(natives, print_their_declarations) {
    const native_registry natives = vm_builtin_natives();
    EXPECT_EQ(vm_native_declaration(*natives.find("substring")),
              "native substring takes string text, integer start, integer end returns string");
    native_registry empty;
    // With no parameters the declaration has to say "takes nothing" instead of leaving the list
    // blank.
    empty.bind("tick", {}, vm_type::nothing, [](native_call&) { return vm_value::nothing(); });
    EXPECT_EQ(vm_native_declaration(*empty.find("tick")), "native tick takes nothing returns nothing");
}

// One row of the table below: a native, what it is given and what must come out. Arguments must
// not be empty, since the loop names the first one when a check fails.
struct builtin_case {
    const char* native;
    std::vector<vm_value> arguments;
    std::string expected; // the printed result, or "fails: " and the failure
};

// Calls the bound functions directly, without a script or the machine's call instruction. The rows
// must therefore supply arguments of the right number and type themselves.
TEST(natives, built_ins_compute_and_refuse_at_their_edges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The lowest integer has no positive counterpart in 32 bits, which makes it the edge case for
    // integer_abs and for the remainder by -1.
    const std::int32_t min = std::numeric_limits<std::int32_t>::min();
    using v = vm_value;
    // Some rows rest on number formats: 16777217 is 2^24 + 1, which a float cannot hold, so it
    // becomes 16777216.0. -2147483648.0 still fits an integer while 2147483648.0 is one too high.
    // Text is measured in bytes, so the accented letter counts as two and the length is 6. In
    // substring the end is exclusive: 1 to 3 of "hello" is "el", and 5 to 5 is a valid empty text.
    // A remainder takes the sign of the dividend, so -7 by 2 gives -1.
    const builtin_case cases[] = {
        {"integer_to_real", {v::integer(16777217)}, "16777216.0"},
        {"real_to_integer", {v::real(-2.7f)}, "-2"},
        {"real_to_integer", {v::real(-2147483648.0f)}, "-2147483648"},
        {"real_to_integer", {v::real(2147483648.0f)}, "fails: 2147483648.0 is outside the integer range"},
        {"real_to_integer", {v::real(nan)}, "fails: nan is outside the integer range"},
        {"integer_to_string", {v::integer(min)}, "-2147483648"},
        {"real_to_string", {v::real(2.5f)}, "2.5"},
        {"boolean_to_string", {v::boolean(false)}, "false"},
        {"string_to_integer", {v::string("-0")}, "0"},
        {"string_to_integer", {v::string("+12")}, "12"},
        {"string_to_integer", {v::string("2147483647")}, "2147483647"},
        {"string_to_integer", {v::string("2147483648")}, "fails: \"2147483648\" is not an integer"},
        {"string_to_integer", {v::string("")}, "fails: \"\" is not an integer"},
        {"string_to_integer", {v::string("+")}, "fails: \"+\" is not an integer"},
        {"string_to_integer", {v::string("1x")}, "fails: \"1x\" is not an integer"},
        {"string_to_integer", {v::string(" 1")}, "fails: \" 1\" is not an integer"},
        {"string_to_real", {v::string("1e3")}, "1000.0"},
        {"string_to_real", {v::string("-.5")}, "-0.5"},
        {"string_to_real", {v::string("1.5.")}, "fails: \"1.5.\" is not a real"},
        {"string_length", {v::string("h\xc3\xa9llo")}, "6"},
        {"substring", {v::string("hello"), v::integer(1), v::integer(3)}, "el"},
        {"substring", {v::string("hello"), v::integer(5), v::integer(5)}, ""},
        {"substring", {v::string("hello"), v::integer(0), v::integer(6)},
         "fails: bytes 0 to 6 are not inside a text of 5 bytes"},
        {"substring", {v::string("hello"), v::integer(3), v::integer(2)},
         "fails: bytes 3 to 2 are not inside a text of 5 bytes"},
        {"substring", {v::string("hello"), v::integer(-1), v::integer(2)},
         "fails: bytes -1 to 2 are not inside a text of 5 bytes"},
        {"string_upper", {v::string("aB1\xc3\xa9")}, "AB1\xc3\xa9"},
        {"string_lower", {v::string("aB1")}, "ab1"},
        {"string_find", {v::string("abcabc"), v::string("ca")}, "2"},
        {"string_find", {v::string("abc"), v::string("")}, "0"},
        {"string_find", {v::string("abc"), v::string("d")}, "-1"},
        {"integer_abs", {v::integer(-3)}, "3"},
        {"integer_abs", {v::integer(min)}, "-2147483648"},
        {"integer_min", {v::integer(-1), v::integer(1)}, "-1"},
        {"integer_max", {v::integer(-1), v::integer(1)}, "1"},
        {"integer_remainder", {v::integer(-7), v::integer(2)}, "-1"},
        {"integer_remainder", {v::integer(min), v::integer(-1)}, "0"},
        {"integer_remainder", {v::integer(7), v::integer(0)}, "fails: division by zero"},
        {"real_abs", {v::real(-1.5f)}, "1.5"},
        {"real_floor", {v::real(2.5f)}, "2.0"},
        {"square_root", {v::real(-1.0f)}, "fails: the square root of -1.0 is not a real"},
        {"power", {v::real(2.0f), v::real(0.5f)}, "1.4142135"},
    };
    const native_registry natives = vm_builtin_natives();
    // Left empty because no native in the table prints.
    const vm_output no_output;
    for (const builtin_case& c : cases) {
        const native_binding* binding = natives.find(c.native);
        // Stops the test at a name that is not bound, since the next lines dereference the
        // binding.
        ASSERT_NE(binding, nullptr) << c.native;
        // A new call object for each row keeps a failure in one row from showing up in the next.
        native_call call(c.native, c.arguments, no_output);
        vm_value result = binding->function(call);
        // The failure is looked at first, because the returned value means nothing once a native
        // has failed.
        const std::string got = call.failure() ? "fails: " + *call.failure() : vm_format_value(result);
        EXPECT_EQ(got, c.expected) << c.native << " of " << vm_format_value(c.arguments[0]);
    }
}

// Collects the output of all printing natives in one string, so line ends are checked along with
// the text.
TEST(natives, print_each_value_type_on_its_own_line) {
    std::string output;
    const vm_output capture = [&output](std::string_view text) { output += text; };
    const native_registry natives = vm_builtin_natives();
    const std::pair<const char*, vm_value> cases[] = {
        {"print_integer", vm_value::integer(-1)}, {"print_real", vm_value::real(2.0f)},
        {"print_string", vm_value::string("s")},  {"print_boolean", vm_value::boolean(true)},
        {"print_handle", vm_value::handle(3)},    {"print_code", vm_value::code("main")},
        {"write_string", vm_value::string("no line end")},
    };
    for (const auto& [name, value] : cases) {
        const std::vector<vm_value> arguments{value};
        native_call call(name, arguments, capture);
        natives.find(name)->function(call);
    }
    // Each print native ends its line, while write_string adds nothing; it runs last, so a stray
    // newline would show at the end. Handles and code values are printed with a word in front, as
    // in "handle 3" and "function main".
    EXPECT_EQ(output, "-1\n2.0\ns\ntrue\nhandle 3\nfunction main\nno line end");
}

} // namespace
} // namespace morvane::testing

namespace morvane::testing {
namespace {

// The natives the examples declare: a second real_to_string, chosen by the script's
// declaration of it, and clocks that are handles.
TEST(natives, bind_the_signature_that_the_script_declares) {
    const std::string with_decimals = "native real_to_string takes real value, integer decimals returns string\n"
                                      "native print takes string text returns nothing\n"
                                      "native start_clock takes nothing returns handle\n"
                                      "native elapsed takes handle c returns real\n"
                                      "function main takes nothing returns nothing\n"
                                      "    local handle c = start_clock()\n"
                                      "    call print(real_to_string(3.14159, 2) + \" \" + real_to_string(-2.5, 0))\n"
                                      "    if elapsed(c) >= 0.0 and elapsed(c) < 60.0 then\n"
                                      "        call print(\"timed\")\n    endif\n"
                                      "endfunction\n";
    ran outcome = run_script(with_decimals);
    EXPECT_EQ(outcome.error(), "");
    EXPECT_EQ(outcome.output, "3.14 -2\ntimed\n");

    // The one-argument form stays what --list-natives declares.
    ran plain = run_script("native real_to_string takes real value returns string\n"
                           "native print takes string text returns nothing\n"
                           "function main takes nothing returns nothing\n"
                           "    call print(real_to_string(2.5))\nendfunction\n");
    EXPECT_EQ(plain.error(), "");
    EXPECT_EQ(plain.output, "2.5\n");

    const std::pair<std::string, std::string> refused[] = {
        {"real_to_string(1.0, 10)", "native real_to_string: takes 0 to 9 decimals, not 10"},
        {"real_to_string(1.0, -1)", "native real_to_string: takes 0 to 9 decimals, not -1"},
        {"real_to_string(elapsed(null), 1)", "native elapsed: the clock is the null handle"},
    };
    for (const auto& [call, message] : refused) {
        ran failed = run_script("native real_to_string takes real value, integer decimals returns string\n"
                                "native elapsed takes handle c returns real\n"
                                "function main takes nothing returns nothing\n"
                                "    local string s = " + call + "\nendfunction\n");
        EXPECT_EQ(failed.error(), "runtime error in function main: " + message + "\n  at: local string s = " +
                                      call.substr(0, call.find(',')) + "," + call.substr(call.find(',') + 2) + "\n")
            << call;
    }
}

} // namespace
} // namespace morvane::testing
