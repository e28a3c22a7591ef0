// Test-only: the plain suppressed walk, the oracle the compile visitor's replayed walks and
// quietly typed probes are compared with. Every probe walks its operands through the visits and
// every suppressed walk of an operator walks its operands again, so the work grows with the
// square of a chain's depth; the product types probes without a walk where nothing would be
// reported and replays repeated walks from memory, and must give the same text, messages and
// counters.
#pragma once

#include <utility>

#include "codegen/compile_visitor.hpp"
#include "compile_visitor_access.hpp"

namespace morvane::testing {

template <class Base = compile_visitor> class plain_walks : public Base {
public:
    template <class... Args> explicit plain_walks(Args&&... args) : Base(std::forward<Args>(args)...) {
        this->walk_every_probe();
    }
    void visit_binary(ast_binary& node) override {
        if (compile_visitor_access::suppress_depth(*this) > 0)
            compile_visitor_access::compile_binary(*this, node);
        else
            Base::visit_binary(node);
    }
};

// Which walks a test compiles with.
enum class suppressed_walks : unsigned char { replayed, plain };

} // namespace morvane::testing
