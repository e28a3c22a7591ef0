// The hand-off between two threads of a call: the giver waits while it is full (by items or by
// weight, though one item always goes into an empty hand-off), the taker gets everything given
// in order and then the end, and closing it from either side ends both at once, waking whichever
// side is waiting. In the threads suite, so that ThreadSanitizer runs it with the rest.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "support/hand_off.hpp"

namespace morvane {
namespace {

using item = std::unique_ptr<int>;

// Gives `value` on a thread of its own; `returned` is set once the give has come back.
struct giver {
    // Declared first, so that the thread starts with every other member in place.
    std::atomic<bool> returned{false};
    bool accepted = false;
    bool left_with_giver = false;

    giver(hand_off<item>& to, int value, std::size_t weight = 0)
        : thread([&to, value, weight, this] {
              item it = std::make_unique<int>(value);
              accepted = to.give(it, weight);
              left_with_giver = it != nullptr;
              returned = true;
          }) {}
    ~giver() { wait(); }
    void wait() {
        if (thread.joinable())
            thread.join();
    }
    std::thread thread;
};

// A give that should be waiting: it must not come back while nothing is taken. (A give that
// does not wait comes back well within this pause; one that waits never does.)
void expect_waiting(const giver& g) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(g.returned.load());
}

std::vector<int> take_all(hand_off<item>& from) {
    std::vector<int> taken;
    while (std::optional<item> it = from.take())
        taken.push_back(**it);
    return taken;
}

TEST(threads, a_hand_off_holds_its_bound_of_items_and_of_weight) {
    hand_off<item> by_items(2);
    for (int value : {1, 2}) {
        item it = std::make_unique<int>(value);
        ASSERT_TRUE(by_items.give(it));
    }
    {
        giver third(by_items, 3);
        expect_waiting(third);
        EXPECT_EQ(**by_items.take(), 1);
    }
    by_items.finish();
    EXPECT_EQ(take_all(by_items), (std::vector<int>{2, 3}));

    // One item heavier than the whole bound still goes into an empty hand-off; the next waits.
    hand_off<item> by_weight(100, 10);
    {
        giver heavy(by_weight, 1, 50);
        heavy.wait();
        EXPECT_TRUE(heavy.accepted);
    }
    {
        giver light(by_weight, 2, 1);
        expect_waiting(light);
        EXPECT_EQ(**by_weight.take(), 1);
    }
    by_weight.finish();
    EXPECT_EQ(take_all(by_weight), (std::vector<int>{2}));
}

TEST(threads, a_closed_hand_off_ends_both_sides_and_wakes_the_waiting_one) {
    // A giver waiting for room: closing refuses its item, which stays with it.
    hand_off<item> full(1);
    item first = std::make_unique<int>(1);
    ASSERT_TRUE(full.give(first));
    {
        giver waiting(full, 2);
        expect_waiting(waiting);
        full.close();
        waiting.wait();
        EXPECT_FALSE(waiting.accepted);
        EXPECT_TRUE(waiting.left_with_giver);
    }
    // What was waiting goes with the hand-off: the taker gets nothing more.
    EXPECT_TRUE(full.closed());
    EXPECT_FALSE(full.take().has_value());
    EXPECT_FALSE(full.try_take().has_value());

    // A taker waiting for an item: closing ends its wait empty.
    hand_off<item> empty(4);
    std::thread taker([&] { EXPECT_FALSE(empty.take().has_value()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    empty.close();
    taker.join();

    // Finishing, by contrast, lets the taker have everything given first.
    hand_off<item> finished(4);
    for (int value : {1, 2, 3}) {
        item it = std::make_unique<int>(value);
        ASSERT_TRUE(finished.give(it));
        EXPECT_EQ(it, nullptr);
    }
    EXPECT_EQ(**finished.try_take(), 1);
    finished.finish();
    EXPECT_EQ(take_all(finished), (std::vector<int>{2, 3}));
}

} // namespace
} // namespace morvane
