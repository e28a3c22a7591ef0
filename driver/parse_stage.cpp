// The parser's thread hands finished declarations over in batches; the caller's thread walks
// them and hands them back, so that they are released on the thread whose allocations they are.
#include "driver/parse_ahead.hpp"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "frontend/parse_script.hpp"
#include "support/diagnostics.hpp"

namespace morvane {
namespace {

// A declaration and, for a function, its listing lines printed on the parser's thread (a
// function's listing has its header line at least; any other declaration's has no line).
struct parsed_declaration {
    std::unique_ptr<ast_statement> node;
    printed_listing listing;
    // About how many bytes of script it was: its printed lines, or a line per global.
    std::size_t weight = 0;
};

using declaration_batch = std::vector<parsed_declaration>;

// The parser hands over a batch when it holds this many declarations or this much script:
// enough that the lock is rarely taken, little enough that the walks start soon after the
// parse.
constexpr std::size_t batch_size = 32;
constexpr std::size_t batch_weight = std::size_t{16} << 10;
// Declarations parsed and not yet walked before the parser waits. This bounds what the parse
// holds in memory in front of the walks: a tree takes up to some tens of times the bytes of its
// script (long chains of short names), so the bound is in bytes as well as in declarations.
constexpr std::size_t most_waiting = 16 * batch_size;
constexpr std::size_t most_waiting_weight = std::size_t{256} << 10;

// What the two threads share, all of it under `lock`.
struct handoff {
    std::mutex lock;
    std::condition_variable changed;
    declaration_batch parsed;   // in the parser's order, not yet walked
    std::size_t parsed_weight = 0;
    declaration_batch walked;   // to be released by the parser's thread
    bool parse_over = false;
    bool abandoned = false;     // the walks have stopped: the parser drops what it builds
    bool declined = false;      // the parser's thread could not run: the caller parses instead
    int status = 0;
    std::exception_ptr failure;
};

// Walks each declaration as soon as the parser has built it: the plain way, on one thread.
class walk_as_parsed final : public declaration_consumer {
public:
    explicit walk_as_parsed(const declaration_walk& walk) : walk_(walk) {}
    void consume(std::unique_ptr<ast_statement> declaration) override { walk_(*declaration, nullptr); }

private:
    const declaration_walk& walk_;
};

// The parser's side: collects declarations and hands each full batch over.
class hand_over_as_parsed final : public declaration_consumer {
public:
    explicit hand_over_as_parsed(handoff& shared) : shared_(shared) {}

    void consume(std::unique_ptr<ast_statement> declaration) override {
        parsed_declaration& parsed = pending_.emplace_back();
        parsed.node = std::move(declaration);
        constexpr std::size_t line_weight = 64;
        if (auto* function = dynamic_cast<ast_function*>(parsed.node.get())) {
            print_listing(*function, parsed.listing);
            parsed.weight = parsed.listing.text.size();
        } else if (auto* globals = dynamic_cast<ast_globals*>(parsed.node.get())) {
            parsed.weight = line_weight * (globals->variables.size() + 1);
        } else {
            parsed.weight = line_weight;
        }
        pending_weight_ += parsed.weight;
        if (pending_.size() >= batch_size || pending_weight_ >= batch_weight)
            hand_over();
    }

    void hand_over() {
        declaration_batch released;
        {
            std::unique_lock<std::mutex> guard(shared_.lock);
            // However much one declaration weighs, it can always be handed over on its own.
            shared_.changed.wait(guard, [&] {
                return shared_.abandoned || shared_.parsed.empty() ||
                       (shared_.parsed.size() < most_waiting && shared_.parsed_weight < most_waiting_weight);
            });
            if (!shared_.abandoned) {
                for (auto& declaration : pending_)
                    shared_.parsed.push_back(std::move(declaration));
                shared_.parsed_weight += pending_weight_;
            }
            released.swap(shared_.walked);
        }
        shared_.changed.notify_all();
        pending_.clear();
        pending_weight_ = 0;
    }

private:
    handoff& shared_;
    declaration_batch pending_;
    std::size_t pending_weight_ = 0;
};

void parse_on_own_thread(script_scanner scanner, parse_context& ctx, handoff& shared, thread_preparation prepare) {
    if (!prepare()) {
        {
            std::lock_guard<std::mutex> guard(shared.lock);
            shared.declined = true;
            shared.parse_over = true;
        }
        shared.changed.notify_all();
        return;
    }
    int status = 0;
    std::exception_ptr failure;
    try {
        hand_over_as_parsed side(shared);
        status = parse_script(scanner, nullptr, ctx, side);
        side.hand_over();
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        shared.parse_over = true;
        shared.status = status;
        shared.failure = failure;
    }
    shared.changed.notify_all();
}

// Ends the parser's thread on every way out of the walks, an exception included.
class parser_thread {
public:
    parser_thread(handoff& shared, std::thread thread) : shared_(shared), thread_(std::move(thread)) {}
    parser_thread(const parser_thread&) = delete;
    parser_thread& operator=(const parser_thread&) = delete;
    ~parser_thread() {
        {
            std::lock_guard<std::mutex> guard(shared_.lock);
            shared_.abandoned = true;
        }
        shared_.changed.notify_all();
        thread_.join();
    }

private:
    handoff& shared_;
    std::thread thread_;
};

// Gives the parse context its own sink back on every way out.
class sink_swap {
public:
    sink_swap(parse_context& ctx, diagnostic_sink& replacement) : ctx_(ctx), original_(*ctx.sink) {
        ctx.sink = &replacement;
    }
    sink_swap(const sink_swap&) = delete;
    sink_swap& operator=(const sink_swap&) = delete;
    ~sink_swap() { ctx_.sink = &original_; }
    diagnostic_sink& original() const { return original_; }

private:
    parse_context& ctx_;
    diagnostic_sink& original_;
};

} // namespace

int parse_and_walk(script_scanner scanner, parse_context& ctx, const declaration_walk& walk, bool ahead,
                   thread_preparation prepare) {
    walk_as_parsed plain(walk);
    if (!ahead)
        return parse_script(scanner, nullptr, ctx, plain);

    capture_sink messages;
    int status = 0;
    bool declined = false;
    {
        // The handoff outlives the thread, which the guard below joins first.
        handoff shared;
        sink_swap swap(ctx, messages);
        std::thread thread;
        try {
            thread = std::thread(parse_on_own_thread, scanner, std::ref(ctx), std::ref(shared), prepare);
        } catch (const std::system_error&) {
            ctx.sink = &swap.original();
            return parse_script(scanner, nullptr, ctx, plain);
        }
        parser_thread running(shared, std::move(thread));

        declaration_batch taken;
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(shared.lock);
                for (auto& declaration : taken)
                    shared.walked.push_back(std::move(declaration));
                taken.clear();
                shared.changed.wait(guard, [&] { return !shared.parsed.empty() || shared.parse_over; });
                if (shared.parsed.empty())
                    break;
                taken.swap(shared.parsed);
                shared.parsed_weight = 0;
            }
            shared.changed.notify_all();
            for (auto& declaration : taken)
                walk(*declaration.node, declaration.listing.lengths.empty() ? nullptr : &declaration.listing);
        }
        {
            std::lock_guard<std::mutex> guard(shared.lock);
            if (shared.failure)
                std::rethrow_exception(shared.failure);
            status = shared.status;
            declined = shared.declined;
        }
    }
    // The parser's thread started but could not run: nothing has been parsed or written yet.
    if (declined)
        return parse_script(scanner, nullptr, ctx, plain);
    messages.replay(*ctx.sink);
    return status;
}

} // namespace morvane
