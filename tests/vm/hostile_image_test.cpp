// Malformed and hostile images end with a clear error, never a crash: images the loader
// refuses, operands that only fail when they run, and random damage to real images.
#include <gtest/gtest.h>

#include <random>

#include "formats/output_container.hpp"
#include "tests/assembler/build_image.hpp"
#include "vm_test_support.hpp"

namespace morvane::testing {
namespace {

std::string patched(std::string image, std::size_t offset, std::uint32_t value) {
    patch_u32(image, offset, value);
    return image;
}

// Offsets in it: name table 24 (count 24, "main" 28, K 33, index 37), label table 41, label
// references 53, functions 73 (count 73, index 77), code 81.
std::string worked_example() {
    return assemble_text("beginfunction \"main\" , void\njmp 1\nlabel 1\nreturn\nendfunction\n");
}

TEST(hostile_images, are_refused_when_loading_with_the_reason) {
    std::string no_image;
    write_container(no_image, "", function_record_map{}, {});
    const std::pair<std::string, std::string> cases[] = {
        {"loaf", "truncated header: 4 of 24 bytes"},
        {std::string(24, 'x'), "bad magic: not a bytecode image"},
        {"1oaf", "truncated image length at offset 4"},
        {no_image, "the container holds no image (the assembler failed)"},
        {patched(worked_example(), 37, 99), "name table entry 0 refers to instruction 99, past the last of 5 instructions"},
        {patched(worked_example(), 77, 2), "the function table does not list exactly the beginfunction instructions"},
        {assemble_text("beginfunction \"f\" , void\nbeginfunction \"g\" , void\nendfunction\nendfunction\n"),
         "instruction 1: beginfunction inside function f"},
        {assemble_text("endfunction\n"), "instruction 0: endfunction outside any function"},
        {assemble_text("local integer , \"x\"\n"), "instruction 0: local outside any function"},
        {assemble_text("stackwritevar integer , r01 , \"x\"\n"), "instruction 0: stackwritevar outside any function"},
        {assemble_text("return\n"), "instruction 0: return outside any function"},
        {assemble_text("beginfunction \"f\" , void\nglobal integer , \"g\"\nreturn\nendfunction\n"),
         "instruction 1: global inside function f"},
        {assemble_text("beginfunction \"f\" , void\npushtype \"handle\"\nreturn\nendfunction\n"),
         "instruction 1: pushtype inside function f"},
        {assemble_text("beginfunction \"f\" , void\nreturn\n"), "function f (instruction 0) has no endfunction"},
        {build_image(u32s({0}), u32s({0}), u32s({0}), u32s({1, 0}), instruction(0, 0, 0, 3) + instruction(0, 0, 0, 4)),
         "instruction 0: beginfunction has no name"},
    };
    for (const auto& [bytes, reason] : cases) {
        ran outcome = run_bytes(bytes);
        EXPECT_EQ(outcome.error(), "invalid image: " + reason + "\n");
        EXPECT_EQ(outcome.result.error->fault, vm_fault::invalid_image);
    }
}

TEST(hostile_images, fail_where_an_operand_lacks_its_name_or_label) {
    // main: beginfunction, one instruction without its table entry, return, endfunction.
    const auto main_with = [](const std::string& middle) {
        return build_image(u32s({1}) + name_entry("main", {0}), u32s({0}), u32s({0}), u32s({1, 0}),
                           instruction(0, 0, 0, 3) + middle + instruction(0, 0, 0, 39) + instruction(0, 0, 0, 4));
    };
    const std::pair<std::string, std::string> cases[] = {
        {instruction(0, 4, 1, 14), "loadvar has no name: no name table entry lists instruction 1"},
        {instruction(0, 0, 0, 22), "callfunc has no name: no name table entry lists instruction 1"},
        {instruction(0, 0, 0, 21), "callnative has no name: no name table entry lists instruction 1"},
        {instruction(0, 3, 1, 15), "loadfunc has no name: no name table entry lists instruction 1"},
        {instruction(0, 0, 0, 43), "the jump names no label: no label reference lists instruction 1"},
    };
    for (const auto& [middle, message] : cases)
        EXPECT_EQ(run_bytes(main_with(middle)).error(),
                  "runtime error in function main: " + message + "\n  at instruction 1\n");
}

// Every outcome of a damaged image is a result or an error with a message, within the steps.
void expect_clean_end(const ran& outcome, std::uint64_t max_steps, const std::string& context) {
    if (outcome.result.error) {
        EXPECT_FALSE(outcome.result.error->message.empty()) << context;
        EXPECT_EQ(outcome.error().back(), '\n') << context;
        EXPECT_EQ(outcome.error().find('\0'), std::string::npos) << context;
    }
    // The last charge for an allocation may take the count past the limit by that charge.
    const vm_limits limits;
    EXPECT_LE(outcome.result.steps, max_steps + limits.max_string_bytes / 64) << context;
}

TEST(hostile_images, end_cleanly_after_random_damage) {
    // A program that touches most instructions: globals, arrays, strings, reals, calls, loops.
    const std::string container = compile_container(
        {"native print_integer takes integer value returns nothing\n"
         "native write_string takes string text returns nothing\n"
         "native integer_to_string takes integer value returns string\n"
         "globals\n    integer array squares\n    real scale = 2\n    constant integer N = 12\nendglobals\n"
         "function fill takes integer n, real factor returns real\n    local integer i = 0\n"
         "    local real total = 0\n    loop\n        exitwhen i >= n or i > 8000\n"
         "        set squares[i] = i * i\n        set total = total + squares[i] * factor / 3\n"
         "        set i = i + 1\n    endloop\n    return total\nendfunction\n"
         "function main takes nothing returns nothing\n    local string s = \"\"\n    local integer k = N\n"
         "    loop\n        exitwhen k == 0\n        set s = s + integer_to_string(k) + \",\"\n"
         "        if k > 3 and not (k == 7) then\n            set k = k - 1\n        else\n"
         "            set k = k - 2\n        endif\n        exitwhen k < 0\n    endloop\n"
         "    call write_string(s)\n    call print_integer(N - 1)\n    set scale = fill(N, scale)\n"
         "endfunction\n"});
    std::string error;
    const auto contents = read_container(container, error);
    ASSERT_TRUE(contents) << error;
    const std::string& image = contents->image;
    ASSERT_TRUE(run_bytes(image).result.ok());
    std::size_t code = 0; // the code offset, from the header
    for (int i = 3; i >= 0; --i)
        code = code << 8 | static_cast<std::uint8_t>(image[20 + static_cast<std::size_t>(i)]);

    std::mt19937 random(20240601);
    vm_run_options options;
    options.limits.max_steps = 20'000;
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = image;
        // Half the rounds keep the tables intact and damage only the code, so that the image
        // loads and the damage is met while running.
        const std::size_t from = round % 2 == 0 ? code : 0;
        const int hits = 1 + static_cast<int>(random() % 4);
        for (int hit = 0; hit < hits; ++hit)
            damaged[from + random() % (damaged.size() - from)] = static_cast<char>(random());
        expect_clean_end(run_bytes(damaged, options), options.limits.max_steps, "round " + std::to_string(round));
        expect_clean_end(run_bytes(container.substr(0, random() % container.size()), options),
                         options.limits.max_steps, "truncated container, round " + std::to_string(round));
    }
}

TEST(hostile_images, end_cleanly_for_random_instruction_streams) {
    // Valid opcodes with random operands, names and labels: each stream loads when its shape is
    // right, and then meets whatever its operands mean.
    std::mt19937 random(7);
    const auto pick = [&random](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    vm_run_options options;
    options.limits.max_steps = 5'000;
    const char* names[] = {"main", "x", "a", "print_integer", "integer_abs", "f", ""};
    for (int round = 0; round < 2000; ++round) {
        const std::uint32_t count = 3 + pick(40);
        std::string code = instruction(0, 0, 0, 3);
        for (std::uint32_t i = 1; i + 1 < count; ++i) {
            unsigned op = 5 + pick(39);
            // Fewer returns, more stack traffic; no declarations that belong outside functions, and no
            // parameters, which would make main an entry that takes arguments.
            if ((op == 39 && pick(2) == 0) || op == 6 || op == 7 || op == 8 || op == 9 || op == 10)
                op = 19 + pick(2);
            code += instruction(pick(4), pick(6), pick(6), op, pick(3) == 0 ? pick(0xFFFFFFFFu) : pick(3));
        }
        code += instruction(0, 0, 0, 4);
        // Every instruction but the first gets a random name or none; labels 0 to 3 sit at
        // random instructions.
        std::vector<std::vector<std::uint32_t>> by_name(std::size(names));
        by_name[0].push_back(0);
        for (std::uint32_t i = 1; i < count; ++i)
            if (pick(2) == 0)
                by_name[pick(std::size(names))].push_back(i);
        std::string name_table;
        std::uint32_t entries = 0;
        for (std::size_t n = 0; n < std::size(names); ++n) {
            if (by_name[n].empty())
                continue;
            std::sort(by_name[n].begin(), by_name[n].end());
            name_table += std::string(names[n]) + '\0' + u32s({static_cast<std::uint32_t>(by_name[n].size())});
            for (std::uint32_t index : by_name[n])
                name_table += u32s({index});
            ++entries;
        }
        std::string labels;
        std::string references;
        for (std::uint32_t label = 0; label < 4; ++label) {
            const std::uint32_t at = 1 + pick(count - 1);
            labels += u32s({label, at});
            references += u32s({label, 1, at});
        }
        const std::string image = build_image(u32s({entries}) + name_table, u32s({4}) + labels,
                                              u32s({4}) + references, u32s({1, 0}), code);
        expect_clean_end(run_bytes(image, options), options.limits.max_steps, "round " + std::to_string(round));
    }
}

} // namespace
} // namespace morvane::testing
