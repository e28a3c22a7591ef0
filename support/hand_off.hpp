// The one way work crosses from one thread of a call to another: a bounded queue between a
// giving stage and a taking stage. The giver waits while the queue is full, so what one stage
// holds in front of the next stays bounded; either side can end the hand-off early.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace morvane {

template <class T> class hand_off {
public:
    // Full at `most_items` items waiting, or at `most_weight` of their weights together. An
    // item is always taken into an empty queue, however much it weighs.
    explicit hand_off(std::size_t most_items, std::size_t most_weight = std::numeric_limits<std::size_t>::max())
        : most_items_(most_items), most_weight_(most_weight) {}
    hand_off(const hand_off&) = delete;
    hand_off& operator=(const hand_off&) = delete;

    // The giver's side: waits for room and queues `item`. False, with `item` left with the
    // giver, once the hand-off has been closed.
    [[nodiscard]] bool give(T& item, std::size_t weight = 0) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            room_.wait(guard, [&] {
                return closed_ || waiting_.empty() || (waiting_.size() < most_items_ && weight_ < most_weight_);
            });
            if (closed_)
                return false;
            waiting_.emplace_back(std::move(item), weight);
            weight_ += weight;
        }
        ready_.notify_one();
        return true;
    }
    // The giver's side: nothing follows what has been given; the taker takes it all first.
    void finish() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            finished_ = true;
        }
        ready_.notify_all();
    }

    // The taker's side: waits for the next item. Empty once the giver has finished and
    // everything given has been taken, or as soon as the hand-off has been closed.
    std::optional<T> take() {
        std::unique_lock<std::mutex> guard(lock_);
        ready_.wait(guard, [&] { return closed_ || finished_ || !waiting_.empty(); });
        return pop(guard);
    }
    // The taker's side, without waiting: the next item if one is there.
    std::optional<T> try_take() {
        std::unique_lock<std::mutex> guard(lock_);
        return pop(guard);
    }

    // Either side: ends the hand-off now. The giver's next give fails, the taker's next take
    // comes back empty, and what is still waiting goes with the hand-off.
    void close() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            closed_ = true;
        }
        room_.notify_all();
        ready_.notify_all();
    }
    bool closed() const {
        std::lock_guard<std::mutex> guard(lock_);
        return closed_;
    }

private:
    std::optional<T> pop(std::unique_lock<std::mutex>& guard) {
        if (closed_ || waiting_.empty())
            return std::nullopt;
        std::optional<T> item(std::move(waiting_.front().first));
        weight_ -= waiting_.front().second;
        waiting_.pop_front();
        guard.unlock();
        room_.notify_one();
        return item;
    }

    const std::size_t most_items_;
    const std::size_t most_weight_;
    mutable std::mutex lock_;
    std::condition_variable room_;  // the giver waits here
    std::condition_variable ready_; // the taker waits here
    std::deque<std::pair<T, std::size_t>> waiting_;
    std::size_t weight_ = 0;
    bool finished_ = false;
    bool closed_ = false;
};

} // namespace morvane
