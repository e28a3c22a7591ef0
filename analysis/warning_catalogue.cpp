// The warning catalogue and the flags that choose among it. The names are those of the kinds
// table (support/diagnostic.cpp); the defaults follow the usual convention of compilers: what
// is nearly always a mistake is on, what a correct program may well contain waits for -Wall.
#include "analysis/analyse.hpp"

namespace morvane {
namespace {

using enum diagnostic_code;

constexpr std::array<warning_entry, warning_count> catalogue = {{
    {shadowed_local, true, "a local or parameter refused because a global of its name exists, which is used instead"},
    {assignment_type, true, "a set or an initial value of a type other than the variable's"},
    {return_type, true, "a return of the wrong type, or of nothing from a function with a result"},
    {missing_return, true, "a function with a result whose end can be reached without a return"},
    {constant_assignment, true, "a set of a constant"},
    {exitwhen_type, true, "an exitwhen condition that is not a boolean"},
    {unused_local, false, "a local that is never read"},
    {unused_parameter, false, "a parameter that is never read"},
    {unused_global, false, "a global that no script reads"},
    {unreachable_code, false, "a statement after a return, an exitwhen true or an endless loop"},
    {endless_loop, false, "a loop with no exitwhen and no return"},
    {integer_saturated, true, "an integer literal beyond 2147483647, which becomes 2147483647"},
    {real_precision, false, "a real literal whose digits single precision does not keep"},
    {later_function, true, "a call of (or reference to) a function declared further down the script"},
    {unused_suppression, true, "a suppression comment that silences nothing or names no warning"},
    {unbalanced_suppression, true, "a begin ignore left open, or an end ignore with none open"},
}};

constexpr std::size_t index_of(diagnostic_code code) {
    return static_cast<std::size_t>(code) - static_cast<std::size_t>(shadowed_local);
}

static_assert(index_of(unbalanced_suppression) + 1 == warning_count);

constexpr bool in_order() {
    for (std::size_t i = 0; i < warning_count; ++i)
        if (index_of(catalogue[i].code) != i)
            return false;
    return true;
}
static_assert(in_order(), "the catalogue lists the warnings in the order of their numbers, with no gap");

bool is_warning(diagnostic_code code) { return code >= shadowed_local && index_of(code) < warning_count; }

} // namespace

const std::array<warning_entry, warning_count>& warning_catalogue() { return catalogue; }

const warning_entry* find_warning(std::string_view name) {
    for (const warning_entry& entry : catalogue)
        if (kind_of(entry.code).name == name)
            return &entry;
    return nullptr;
}

warning_options warning_options::defaults() {
    warning_options options;
    for (std::size_t i = 0; i < warning_count; ++i)
        options.enabled[i] = catalogue[i].on_by_default;
    return options;
}

bool warning_options::apply(std::string_view flag, std::string& error) {
    if (flag == "all") {
        enabled.fill(true);
        return true;
    }
    if (flag == "error") {
        all_as_errors = true;
        return true;
    }
    bool on = true;
    bool to_error = false;
    std::string_view name = flag;
    if (name.starts_with("no-")) {
        on = false;
        name.remove_prefix(3);
    }
    if (name.starts_with("error=")) {
        to_error = true;
        name.remove_prefix(6);
    }
    const warning_entry* entry = find_warning(name);
    if (entry == nullptr) {
        error = "no warning is named '" + std::string(name) + "'";
        return false;
    }
    const std::size_t i = index_of(entry->code);
    if (to_error) {
        // -Werror=NAME turns NAME on as well; -Wno-error=NAME leaves it on or off.
        as_error[i] = on ? 1 : -1;
        if (on)
            enabled[i] = true;
    } else {
        enabled[i] = on;
    }
    return true;
}

bool warning_options::is_enabled(diagnostic_code code) const { return is_warning(code) && enabled[index_of(code)]; }

bool warning_options::is_error(diagnostic_code code) const {
    if (!is_warning(code))
        return false;
    const signed char state = as_error[index_of(code)];
    return state > 0 || (state == 0 && all_as_errors);
}

} // namespace morvane
