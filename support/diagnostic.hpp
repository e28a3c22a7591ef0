// A message of the pipeline as a value: what kind it is, how grave, where it arose and what it
// says. Every stage reports these; the library's text is rendered from them (render_text), and
// the tools read the fields instead of reading the text back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/source_span.hpp"

namespace morvane {

// The two streams that a message can be meant for.
enum class channel : unsigned char { out, err };

// One per message kind. The numbers are stable: a kind that goes away leaves its number unused.
enum class diagnostic_code : std::uint16_t {
    // Reading a script or the assembly text.
    unexpected_character = 1,
    syntax_error = 2,
    memory_exhausted = 3, // the parser's stack is full, or the text is too long to scan
    // Declarations the symbol table refuses.
    type_exists = 10,
    type_parent_missing = 11,
    variable_exists = 12,
    variable_type_missing = 13,
    function_exists = 14,
    // Compile errors.
    undefined_name = 20,
    wrong_symbol_kind = 21,
    undefined_function = 22,
    not_a_function = 23,
    wrong_argument_types = 24,
    unexpected_type = 25,
    too_many_parameters = 26,
    too_many_arguments = 27,
    assembly_line_too_long = 28,
    too_many_errors = 29,
    internal_error = 30,
    // The call as a whole.
    container_too_large = 40,
    // The assembler's verdicts on the whole text.
    assembly_too_long = 50,
    assembly_rejected = 51,
    // The formatter's refusals.
    zero_byte = 60,
    format_mismatch = 61,
    // The interpreter's.
    invalid_image = 70,
    runtime_error = 71,
    // The warnings of the analysis (analysis/), which the library never reports.
    shadowed_local = 100,
    assignment_type = 101,
    return_type = 102,
    missing_return = 103,
    constant_assignment = 104,
    exitwhen_type = 105,
    unused_local = 106,
    unused_parameter = 107,
    unused_global = 108,
    unreachable_code = 109,
    endless_loop = 110,
    integer_saturated = 111,
    real_precision = 112,
    later_function = 113,
    unused_suppression = 114,
    unbalanced_suppression = 115,
};

enum class severity : unsigned char { error, warning, note };

// What the message is about: a script (see diagnostic::script), the generated assembly text
// (lines and columns count in that text), the call as a whole, or the program being run.
enum class diagnostic_origin : unsigned char { script, assembly, call, program };

struct related_position {
    std::size_t script = 0;
    source_span span;
    std::string message;
};

struct diagnostic {
    diagnostic_code code = diagnostic_code::syntax_error;
    severity level = severity::error;
    diagnostic_origin origin = diagnostic_origin::script;
    std::size_t script = 0; // 0-based, in the order the scripts were given
    // The construct the message is about. Where no token position is known yet, the line is
    // the one the stage knew and the columns are 0.
    source_span span;
    // The line the library's text names, 0 where it names none: "line N: ...", "... at line N"
    // and a compile error's "  near line N". It follows the language's own rules, which differ
    // from span.first.line (a name that ends its line is placed on the next one).
    std::uint32_t line = 0;
    // The text without the kind's framing: "failed to find symbol x", "syntax error".
    std::string message;
    // The name, type word or character the message is about, as the script spells it; for the
    // assembler's refusal the line it refused, for a runtime error where the program was;
    // empty for kinds without one.
    std::string subject;
    // Further lines that belong to the message, without their indentation: "received integer".
    std::vector<std::string> continuation;
    // A second place the message refers to: for the assembler's refusal of a generated line,
    // the construct the line was written for. The library's text never shows it.
    std::optional<related_position> related;
};

// The table of kinds: a short stable name ("syntax-error"), the channel the library prints
// the kind on, and the severity it is reported with.
struct diagnostic_kind {
    diagnostic_code code;
    std::string_view name;
    channel where;
    severity level;
};

const diagnostic_kind& kind_of(diagnostic_code code);
// Every kind, in the order of their numbers.
const std::vector<diagnostic_kind>& diagnostic_kinds();

// The text the library prints for `d`, each line with its line feed and none longer than the
// line limit.
std::string render_text(const diagnostic& d);
// That text without the line number it names ("line N: ", " at line N", "  near line N"): what
// follows a FILE:LINE prefix.
std::string render_unnumbered(const diagnostic& d);

// A diagnostic of kind `code` with its kind's severity.
diagnostic make_diagnostic(diagnostic_code code, diagnostic_origin origin, std::size_t script, source_span span,
                           std::uint32_t line, std::string message, std::string subject = {});

// The span a reader reports: the token's span when the lexer filled it in, else the line it
// counted with no column.
source_span span_or_line(source_span token, std::uint32_t line);

// The messages the script reader and the assembly reader share.
// A byte no token begins with (a 0 byte stands for the end of a text and has no characters).
diagnostic unexpected_character(diagnostic_origin origin, std::size_t script, source_span span,
                                std::uint32_t line, char byte);
// The parser's own message: "syntax error", or "memory exhausted" when its stack is full;
// `rejected` is the text the parser refused, where it has it.
diagnostic parse_failure(diagnostic_origin origin, std::size_t script, source_span span, std::uint32_t line,
                         std::string_view message, std::string_view rejected = {});

} // namespace morvane
