#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bench/colliding_names.hpp"
#include "support/name_hash.hpp"
#include "symbols/symbol_table.hpp"

namespace morvane {
namespace {

// The published values of SipHash-2-4 under the key 00 01 .. 0f for the messages 00 01 .. of
// every length from 0 to 63: they check the rounds and the packing of each size of last block.
TEST(name_hash, the_rounds_give_the_published_values) {
    constexpr std::uint64_t expected[64] = {
        0x726fdb47dd0e0e31, 0x74f839c593dc67fd, 0x0d6c8009d9a94f5a, 0x85676696d7fb7e2d, 0xcf2794e0277187b7,
        0x18765564cd99a68d, 0xcbc9466e58fee3ce, 0xab0200f58b01d137, 0x93f5f5799a932462, 0x9e0082df0ba9e4b0,
        0x7a5dbbc594ddb9f3, 0xf4b32f46226bada7, 0x751e8fbc860ee5fb, 0x14ea5627c0843d90, 0xf723ca908e7af2ee,
        0xa129ca6149be45e5, 0x3f2acc7f57c29bdb, 0x699ae9f52cbe4794, 0x4bc1b3f0968dd39c, 0xbb6dc91da77961bd,
        0xbed65cf21aa2ee98, 0xd0f2cbb02e3b67c7, 0x93536795e3a33e88, 0xa80c038ccd5ccec8, 0xb8ad50c6f649af94,
        0xbce192de8a85b8ea, 0x17d835b85bbb15f3, 0x2f2e6163076bcfad, 0xde4daaaca71dc9a5, 0xa6a2506687956571,
        0xad87a3535c49ef28, 0x32d892fad841c342, 0x7127512f72f27cce, 0xa7f32346f95978e3, 0x12e0b01abb051238,
        0x15e034d40fa197ae, 0x314dffbe0815a3b4, 0x027990f029623981, 0xcadcd4e59ef40c4d, 0x9abfd8766a33735c,
        0x0e3ea96b5304a7d0, 0xad0c42d6fc585992, 0x187306c89bc215a9, 0xd4a60abcf3792b95, 0xf935451de4f21df2,
        0xa9538f0419755787, 0xdb9acddff56ca510, 0xd06c98cd5c0975eb, 0xe612a3cb9ecba951, 0xc766e62cfcadaf96,
        0xee64435a9752fe72, 0xa192d576b245165a, 0x0a8787bf8ecb74b2, 0x81b3e73d20b49b6f, 0x7fa8220ba3b2ecea,
        0x245731c13ca42499, 0xb78dbfaf3a8d83bd, 0xea1ad565322a1a0b, 0x60e61c23a3795013, 0x6606d7e446282b93,
        0x6ca4ecb15c5f91e1, 0x9f626da15c9625f3, 0xe51b38608ef25f57, 0x958a324ceb064572,
    };
    const name_hash_key key{0x0706050403020100, 0x0f0e0d0c0b0a0908};
    std::string message;
    for (std::size_t size = 0; size < 64; ++size) {
        EXPECT_EQ((sip_hash<2, 4>(key, message)), expected[size]) << size;
        message.push_back(static_cast<char>(size));
    }
    // The variant the tables use, under the zero key.
    EXPECT_EQ((sip_hash<1, 3>(name_hash_key{}, "")), 0xd1fba762150c532cu);
    EXPECT_EQ((sip_hash<1, 3>(name_hash_key{}, std::string_view("\0", 1))), 0x68a914128e01e473u);
    // A number hashes as its eight little-endian bytes.
    const char bytes[] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ((sip_hash_number<1, 3>(key, 0x0102030405060708)), (sip_hash<1, 3>(key, std::string_view(bytes, 8))));
}

TEST(name_hash, every_process_draws_its_own_key) {
    const name_hash_key a = draw_name_hash_key(), b = draw_name_hash_key();
    EXPECT_FALSE(a.k0 == b.k0 && a.k1 == b.k1);
    EXPECT_FALSE(a.k0 == 0 && a.k1 == 0);
}

// Names that the former unkeyed hashes all sent to the first slot of a 2048-slot index.
std::vector<std::string> colliding(std::size_t count, colliding::target which) {
    auto names = colliding::colliding_names(count, 11, which);
    EXPECT_EQ(names.size(), count);
    return names;
}

// Under the key, those names spread over the index as any names do: of 2048 names in 2048
// places, about 1 - 1/e of the places are taken (the former hash took one).
TEST(name_hash, names_chosen_to_collide_spread_under_the_key) {
    for (auto which : {colliding::target::symbol_table, colliding::target::assembler}) {
        std::set<std::uint64_t> places;
        for (const std::string& name : colliding(2048, which)) {
            const std::string text = which == colliding::target::assembler ? "\"" + name + "\"" : name;
            places.insert(hash_name(text) & 2047);
            if (which == colliding::target::symbol_table)
                EXPECT_EQ(colliding::old_symbol_hash(text) & 2047, 0u) << text;
            else
                EXPECT_EQ(colliding::old_assembler_hash(text) & 2047, 0u) << text;
        }
        EXPECT_GT(places.size(), 1100u);
    }
}

// A scope of names chosen to collide still finds each of them, refuses each again, finds no
// other name and lists them in registration order, inside a function scope as well.
TEST(name_hash, a_scope_of_colliding_names_keeps_its_order_and_finds_each) {
    const std::vector<std::string> names = colliding(3000, colliding::target::symbol_table);
    const std::size_t globals = 2000; // the rest are locals of one function
    capture_sink sink;
    symbol_table table(sink);
    for (std::size_t i = 0; i < globals; ++i)
        ASSERT_NE(table.register_variable(names[i], false, "integer", 4), nullptr) << names[i];
    table.enter_scope();
    for (std::size_t i = globals; i < names.size(); ++i)
        ASSERT_NE(table.register_variable(names[i], false, "integer", 4), nullptr) << names[i];
    for (const std::string& name : names) {
        const symbol* found = table.lookup(name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->name, name);
    }
    EXPECT_EQ(table.register_variable(names[0], false, "integer", 4), nullptr);
    EXPECT_EQ(table.register_variable(names[globals], false, "integer", 4), nullptr);
    EXPECT_EQ(sink.out(), "<variable> Symbol \"" + names[0] + "\" already exists\n<variable> Symbol \"" +
                              names[globals] + "\" already exists\n");
    EXPECT_EQ(table.lookup("aaaaaaaa"), nullptr);
    EXPECT_EQ(table.global_scope().find(names[globals]), nullptr);

    std::vector<std::string> locals;
    for (const auto& entry : *table.current_scope)
        locals.push_back(entry->name);
    EXPECT_EQ(locals, std::vector<std::string>(names.begin() + globals, names.end()));
    std::vector<std::string> in_order;
    for (const auto& entry : table.global_scope())
        in_order.push_back(entry->name);
    in_order.erase(in_order.begin(), in_order.begin() + 6); // the built-in types
    EXPECT_EQ(in_order, std::vector<std::string>(names.begin(), names.begin() + globals));
}

} // namespace
} // namespace morvane
