// Natives supplied by the host. A script declares each native it calls with a `native` line;
// the image keeps only the name of every `callnative`, and the interpreter finds the C++
// function bound to that name in the native_registry it runs with. A native takes its own
// arguments off the value stack (the caller never removes them) and leaves its result in r00.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/name_hash.hpp"
#include "vm/value.hpp"

namespace morvane {

// Where the printing natives write: the run's output.
using vm_output = std::function<void(std::string_view text)>;

// One call of a native, as its C++ function sees it. The arguments are already checked against
// the binding's parameter types (an integer passed for a real parameter arrives as a real).
class native_call {
public:
    native_call(std::string_view name, std::span<const vm_value> arguments, const vm_output& output)
        : name_(name), arguments_(arguments), output_(output) {}

    std::string_view name() const { return name_; }
    std::span<const vm_value> arguments() const { return arguments_; }
    const vm_value& operator[](std::size_t i) const { return arguments_[i]; }

    // Writes to the run's output.
    void write(std::string_view text) const {
        if (output_)
            output_(text);
    }

    // Ends the run with a runtime error, "native NAME: `message`"; what the function returns
    // after calling fail is ignored.
    void fail(std::string message) {
        if (!failure_)
            failure_ = std::move(message);
    }
    const std::optional<std::string>& failure() const { return failure_; }

private:
    std::string_view name_;
    std::span<const vm_value> arguments_;
    const vm_output& output_;
    std::optional<std::string> failure_;
};

using native_function = std::function<vm_value(native_call& call)>;

struct native_parameter {
    vm_type type; // a value type: not nothing, not null
    std::string name; // for the declaration line only
};

struct native_binding {
    std::string name;
    std::vector<native_parameter> parameters;
    vm_type result = vm_type::nothing; // nothing for a native that returns nothing
    native_function function;
};

class native_registry {
public:
    // Binds `name` to `function`, replacing an earlier binding of the same name (a host may so
    // override a built-in native).
    void bind(std::string name, std::vector<native_parameter> parameters, vm_type result, native_function function);

    // Binds a second signature of `name`, used only for a script that declares the native with
    // exactly these parameter types and result; bindings() does not list it.
    void bind_variant(std::string name, std::vector<native_parameter> parameters, vm_type result,
                      native_function function);

    const native_binding* find(std::string_view name) const;
    // The binding of `name` whose signature is the declared one: the variant that matches, else
    // the first binding (which the interpreter then reports as not matching), else null.
    const native_binding* find(std::string_view name, const std::vector<vm_type>& parameters, vm_type result) const;
    // In the order in which the names were first bound; only on a registry that outlives the
    // loop over them.
    const std::vector<native_binding>& bindings() const& { return bindings_; }
    const std::vector<native_binding>& bindings() const&& = delete;

private:
    std::vector<native_binding> bindings_;
    std::vector<native_binding> variants_;
    name_map<std::size_t> index_;
};

// The declaration line a script writes to use `binding`:
// "native NAME takes TYPE NAME, ... returns TYPE" ("takes nothing", "returns nothing").
std::string vm_native_declaration(const native_binding& binding);

// The natives of the command-line tool: printing each value type, conversions between
// integers, reals and strings, a few string and math helpers, and the clock and printing
// natives that the examples declare (print, int_to_string, real_to_string with a number of
// decimals, start_clock, elapsed). The list with the
// declaration of each is what `vm_native_declaration` prints for every binding.
native_registry vm_builtin_natives();

} // namespace morvane
