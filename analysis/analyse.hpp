// The warnings: a second look at the scripts of one call, beside the compile and off the
// library's path (ext_symops never calls it). It compiles the scripts again with the compile
// visitor, so that names and types resolve exactly as they do in the compile, and reports what
// compiles but is nearly always a mistake. The command, and later the editor server and a host
// API, call analyse(); the results are diagnostic values of the warning kinds (100 and up).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/diagnostic.hpp"

namespace morvane {

// One script of the call, in the order the call compiles them. A system script holds the
// host's own declarations: it is compiled like the others, but draws no warning and its
// suppression comments are not read.
struct script_text {
    std::string_view text; // read up to its first 0 byte, as the compile reads it
    bool system = false;
};

// One entry of the warning catalogue.
struct warning_entry {
    diagnostic_code code;
    bool on_by_default; // else only with -Wall
    std::string_view summary; // what it catches, for the help and the README
};

inline constexpr std::size_t warning_count = 16;
// Every warning kind, in the order of their numbers (100, 101, ...).
const std::array<warning_entry, warning_count>& warning_catalogue();
// The entry of a warning's stable name ("unused-local"), or null.
const warning_entry* find_warning(std::string_view name);

// Which warnings are reported, and which of them as errors.
struct warning_options {
    std::array<bool, warning_count> enabled{};
    // Per warning: 1 an error (-Werror=NAME), -1 never one (-Wno-error=NAME), 0 as -Werror says.
    std::array<signed char, warning_count> as_error{};
    bool all_as_errors = false;

    // The warnings on by default, none of them an error.
    static warning_options defaults();
    // Applies one flag as the command spells it after -W: "all", "error", "error=NAME",
    // "no-error=NAME", "no-NAME" or "NAME". Returns false, with `error` set, for an unknown
    // name; flags apply in the order given, a later one overriding an earlier one.
    bool apply(std::string_view flag, std::string& error);
    bool is_enabled(diagnostic_code code) const;
    bool is_error(diagnostic_code code) const;
};

// The warnings about `scripts`, script after script and in source order within a script, for
// the scripts the compile gets through: the analysis ends after the first script that does
// not parse (it draws none) or that has compile errors (its warnings are kept). Each value has
// the warning's code and the severity warning, or error when `options` makes it one; the
// disabled warnings and those a suppression comment silences are left out.
//
// Suppression comments: "// morvane: ignore NAME..." silences the warnings NAME on its own
// line, or on the next line when the comment stands alone on its line; "// morvane: begin
// ignore NAME..." silences them up to the matching "// morvane: end ignore". A suppression
// that silences nothing, names no warning, or is left open or closes nothing is reported
// (unused-suppression, unbalanced-suppression).
std::vector<diagnostic> analyse(std::span<const script_text> scripts, const warning_options& options);

} // namespace morvane
