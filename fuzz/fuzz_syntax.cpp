// The explaining pass of syntax errors on any script: it accepts what the parser accepts, and
// where the parser refuses a text with a syntax error it stops at the parser's token and says
// something. The first byte is skipped, as the compile harness's mode byte is, so that the
// same seeds serve; the text ends at its first 0 byte, where the compile stops reading.
#include <string>

#include "frontend/parse_script.hpp"
#include "fuzz_support.hpp"
#include "tools/syntax_explanation.hpp"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::string_view text = fuzz::as_text(data + 1, size - 1);
    text = text.substr(0, text.find('\0'));

    capture_sink sink;
    parse_context ctx{sink};
    script_scanner scanner = nullptr;
    fuzz::check(create_scanner(&scanner) == 0, "a scanner can be made");
    script_scan_buffer buffer = scan_bytes(text.data(), text.size(), scanner);
    const int status = parse_script(scanner, nullptr, ctx);
    delete_buffer(buffer, scanner);
    destroy_scanner(scanner);

    const auto explained = tools::explain_syntax(text);
    if (status == 0)
        fuzz::check(!explained, "the pass accepts what the parser accepts", explained ? explained->message : "");
    if (status != 1)
        return 0;
    const diagnostic* failure = nullptr;
    for (const diagnostic& d : sink.diagnostics)
        if (d.code == diagnostic_code::syntax_error)
            failure = &d;
    fuzz::check(failure != nullptr, "a refused parse reports its syntax error");
    fuzz::check(explained.has_value(), "the pass refuses what the parser refuses");
    fuzz::check(explained->span == failure->span, "the pass stops at the parser's token", explained->message);
    fuzz::check(!explained->message.empty(), "the pass says something");
    return 0;
}
