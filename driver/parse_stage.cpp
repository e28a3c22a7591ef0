// The parser's thread hands printed declarations over in batches; the caller's thread compiles
// them and gives them back, so that they are released on the thread whose allocations they are.
#include "driver/parse_stage.hpp"

#include <exception>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "driver/compile_stage.hpp"
#include "frontend/parse_script.hpp"
#include "support/diagnostics.hpp"
#include "support/hand_off.hpp"

namespace morvane {

void print_declaration(parsed_declaration& parsed) {
    constexpr std::size_t line_weight = 64;
    if (auto* function = dynamic_cast<ast_function*>(parsed.node.get())) {
        print_listing(*function, parsed.listing);
        parsed.weight = parsed.listing.text.size();
        return;
    }
    parsed.listing.text.clear();
    parsed.listing.lengths.clear();
    if (auto* globals = dynamic_cast<ast_globals*>(parsed.node.get()))
        parsed.weight = line_weight * (globals->variables.size() + 1);
    else
        parsed.weight = line_weight;
}

namespace {

using declaration_batch = std::vector<parsed_declaration>;

// The parser hands over a batch when it holds this many declarations or this much script:
// enough that the lock is rarely taken, little enough that the compile starts soon after the
// parse.
constexpr std::size_t batch_size = 32;
constexpr std::size_t batch_weight = std::size_t{16} << 10;
// Batches parsed and not yet compiled before the parser waits. This bounds what the parse
// holds in memory in front of the compile: a tree takes up to some tens of times the bytes of
// its script (long chains of short names), so the bound is in bytes as well as in batches.
constexpr std::size_t most_waiting = 16;
constexpr std::size_t most_waiting_weight = std::size_t{256} << 10;

// What the two threads share.
struct parse_hand_offs {
    hand_off<declaration_batch> parsed{most_waiting, most_waiting_weight};
    // Compiled batches, for the parser's thread to release. Never full: the parser takes back
    // all of them at each hand-over, and no more are out than the parsed hand-off holds.
    hand_off<declaration_batch> compiled{std::numeric_limits<std::size_t>::max()};
    // Written by the parser's thread before it finishes `parsed`, read after it has been joined.
    bool declined = false; // the parser's thread could not run: the caller parses instead
    int status = 0;
    std::exception_ptr failure;
};

// The call on one thread: prints and compiles each declaration as soon as the parser has built
// it, and releases it. Every function's lines are printed into the same room.
class compile_as_parsed final : public declaration_consumer {
public:
    explicit compile_as_parsed(compile_stage& compile) : compile_(compile) {}
    void consume(std::unique_ptr<ast_statement> declaration) override {
        current_.node = std::move(declaration);
        print_declaration(current_);
        compile_.compile(current_);
        current_.node.reset();
    }

private:
    compile_stage& compile_;
    parsed_declaration current_;
};

// Hands each declaration on, then lets the scanner give back the pages of the script's copy
// that lie before it: the declaration's nodes hold copies of all they keep, so a long script's
// copy is not held whole at the end of its parse.
class releasing_scanned final : public declaration_consumer {
public:
    releasing_scanned(script_scanner scanner, declaration_consumer& next) : scanner_(scanner), next_(next) {}
    void consume(std::unique_ptr<ast_statement> declaration) override {
        next_.consume(std::move(declaration));
        release_scanned(scanner_);
    }

private:
    script_scanner scanner_;
    declaration_consumer& next_;
};

// The parser's side: prints each declaration and hands each full batch over.
class hand_over_as_parsed final : public declaration_consumer {
public:
    explicit hand_over_as_parsed(parse_hand_offs& shared) : shared_(shared) {}

    void consume(std::unique_ptr<ast_statement> declaration) override {
        parsed_declaration& parsed = pending_.emplace_back();
        parsed.node = std::move(declaration);
        print_declaration(parsed);
        pending_weight_ += parsed.weight;
        if (pending_.size() >= batch_size || pending_weight_ >= batch_weight)
            hand_over();
    }

    void hand_over() {
        // Once the compile has stopped, what is parsed is dropped here.
        static_cast<void>(shared_.parsed.give(pending_, pending_weight_));
        pending_.clear(); // what was given or refused: empty either way
        pending_weight_ = 0;
        while (shared_.compiled.try_take()) {
        }
    }

private:
    parse_hand_offs& shared_;
    declaration_batch pending_;
    std::size_t pending_weight_ = 0;
};

void parse_on_own_thread(script_scanner scanner, parse_context& ctx, parse_hand_offs& shared,
                         thread_preparation prepare) {
    if (!prepare()) {
        shared.declined = true;
        shared.parsed.finish();
        return;
    }
    try {
        hand_over_as_parsed side(shared);
        releasing_scanned releasing(scanner, side);
        shared.status = parse_script(scanner, nullptr, ctx, releasing);
        side.hand_over();
    } catch (...) {
        shared.failure = std::current_exception();
    }
    shared.parsed.finish();
}

// Ends the parser's thread on every way out of the compile, an exception included.
class parser_thread {
public:
    parser_thread(parse_hand_offs& shared, std::thread thread) : shared_(shared), thread_(std::move(thread)) {}
    parser_thread(const parser_thread&) = delete;
    parser_thread& operator=(const parser_thread&) = delete;
    ~parser_thread() { join(); }
    void join() {
        if (!thread_.joinable())
            return;
        shared_.parsed.close();
        thread_.join();
    }

private:
    parse_hand_offs& shared_;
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

private:
    parse_context& ctx_;
    diagnostic_sink& original_;
};

// Owns the scanner's buffer of one script.
class scan_buffer {
public:
    scan_buffer(script_scanner scanner, std::string_view text)
        : scanner_(scanner), buffer_(scan_bytes(text.data(), text.size(), scanner)) {}
    ~scan_buffer() { delete_buffer(buffer_, scanner_); }
    scan_buffer(const scan_buffer&) = delete;
    scan_buffer& operator=(const scan_buffer&) = delete;

private:
    script_scanner scanner_;
    script_scan_buffer buffer_;
};

// Runs the parse and the print on a thread of their own, compiling on this one. False when
// that thread could not be started or could not run: nothing has been parsed or written then.
bool parse_beside(script_scanner scanner, parse_context& ctx, compile_stage& compile, thread_preparation prepare,
                  int& status) {
    capture_sink messages;
    diagnostic_sink& original = *ctx.sink;
    parse_hand_offs shared; // outlives the thread, which `running` joins first
    {
        sink_swap swap(ctx, messages);
        std::thread thread;
        try {
            thread = std::thread(parse_on_own_thread, scanner, std::ref(ctx), std::ref(shared), prepare);
        } catch (const std::system_error&) {
            return false;
        }
        parser_thread running(shared, std::move(thread));
        while (std::optional<declaration_batch> batch = shared.parsed.take()) {
            for (parsed_declaration& declaration : *batch)
                compile.compile(declaration);
            // Never refused: nothing closes the compiled hand-off.
            static_cast<void>(shared.compiled.give(*batch));
        }
        running.join();
    }
    if (shared.failure)
        std::rethrow_exception(shared.failure);
    if (shared.declined)
        return false;
    messages.replay(original);
    status = shared.status;
    return true;
}

} // namespace

int parse_stage(script_scanner scanner, std::string_view text, parse_context& ctx, compile_stage& compile,
                bool ahead, thread_preparation prepare) {
    const scan_buffer buffer(scanner, text);
    int status = 0;
    if (ahead && parse_beside(scanner, ctx, compile, prepare, status))
        return status;
    compile_as_parsed inline_compile(compile);
    releasing_scanned releasing(scanner, inline_compile);
    return parse_script(scanner, nullptr, ctx, releasing);
}

} // namespace morvane
