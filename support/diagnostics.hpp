// Where every message of the pipeline goes. The lexers, parsers, symbol table, compile, driver
// and assembler report diagnostic values to a diagnostic_sink instead of writing to the process
// streams, so that one call's messages belong to that call: a host, a test or the command-line
// tool decides where they end up and how they read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/diagnostic.hpp"

namespace morvane {

class diagnostic_sink {
public:
    virtual ~diagnostic_sink() = default;
    // `text` is one or more complete lines, written exactly as given.
    virtual void write(channel where, std::string_view text) = 0;
    // Every stage reports here. By default the library's text of `d` is written on its kind's
    // channel.
    virtual void report(const diagnostic& d);
    // Told before the driver parses script `index` (0-based) and before it runs the
    // assembler, so that a sink can attribute the messages that follow.
    virtual void begin_script(std::size_t index) { (void)index; }
    virtual void begin_assembly() {}
};

// Writes channel::out to standard output and channel::err to standard error. Stateless.
class stdio_sink final : public diagnostic_sink {
public:
    void write(channel where, std::string_view text) override;
};

// Passes everything on to `next`, each value once `amend` (a callable taking a diagnostic&)
// has changed it: a stage that knows more about another stage's messages adds it on the way.
template <class Amend> class amending_sink final : public diagnostic_sink {
public:
    amending_sink(diagnostic_sink& next, Amend amend) : next_(next), amend_(std::move(amend)) {}
    void write(channel where, std::string_view text) override { next_.write(where, text); }
    void report(const diagnostic& d) override {
        diagnostic amended = d;
        amend_(amended);
        next_.report(amended);
    }
    void begin_script(std::size_t index) override { next_.begin_script(index); }
    void begin_assembly() override { next_.begin_assembly(); }

private:
    diagnostic_sink& next_;
    Amend amend_;
};

// Drops every message: for the readers of a text whose messages are another stage's to report
// (the editor's features, the explaining pass, the warnings' second compile).
class silent_sink final : public diagnostic_sink {
public:
    void write(channel, std::string_view) override {}
    void report(const diagnostic&) override {}
};

// The shared stdio_sink.
diagnostic_sink& standard_sink();

// Keeps every message in order, for tests and for tools that post-process them.
class capture_sink : public diagnostic_sink {
public:
    void write(channel where, std::string_view text) override;
    // Keeps the value as well as its text.
    void report(const diagnostic& d) override;
    // Hands everything kept to `sink` in order: the values as values, the texts as texts.
    void replay(diagnostic_sink& sink) const;

    // The text written to one channel, concatenated in order.
    std::string text(channel where) const;
    std::string out() const { return text(channel::out); }
    std::string err() const { return text(channel::err); }
    bool empty() const { return entries.empty(); }
    void clear() {
        entries.clear();
        diagnostics.clear();
        reported_.clear();
    }

    std::vector<std::pair<channel, std::string>> entries;
    std::vector<diagnostic> diagnostics; // the values reported, in order

private:
    std::vector<bool> reported_; // per entry: the text of a reported value

};

} // namespace morvane
