// What the warning walks share: a warning as a value, and the place of a statement's keyword.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/diagnostic.hpp"

namespace morvane {

// A warning of kind `code` about `span` in script `script`; analyse() settles its severity.
inline diagnostic make_warning(diagnostic_code code, std::size_t script, source_span span, std::string message) {
    return make_diagnostic(code, diagnostic_origin::script, script, span, 0, std::move(message));
}

// The first `length` bytes of a span's first line: a keyword at the start of a statement.
inline source_span keyword_span(source_span span, std::uint32_t length) {
    return {span.first, {span.first.line, span.first.column + length - 1}};
}

} // namespace morvane
