// The formatter on any input. What it refuses, the compile's parser refuses with the same
// message; what it formats compiles to the same container and says the same messages but for
// their line numbers, and formatting the result again changes nothing.
#include <array>
#include <string>

#include "driver/compile_driver.hpp"
#include "fuzz_support.hpp"
#include "symops/source_format.hpp"
#include "tests/support/line_numbers.hpp"

using namespace morvane;

namespace {

struct compiled {
    std::string container;
    std::string messages;
};

compiled compile(std::string_view text) {
    fuzz::discarding_sink sink;
    sink.keep_transcript = true;
    compiled result;
    const std::array<std::string_view, 1> scripts{text};
    compile_scripts(scripts, 0, sink, [&](std::string_view bytes) {
        result.container = bytes;
        return true;
    });
    result.messages = testing::without_line_numbers(sink.transcript);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0)
        return 0;
    const format_options options{(data[0] & 1) != 0 ? 0 : 4};
    const std::string_view text = fuzz::as_text(data + 1, size - 1);
    if (text.find('\0') != std::string_view::npos)
        return 0; // refused before parsing: the compile would read only a part
    fuzz::discarding_sink sink;
    sink.keep_transcript = true;
    const auto formatted = format_script(text, options, sink);
    const compiled before = compile(text);
    if (!formatted) {
        fuzz::check(before.container.empty(), "a refused script does not compile either");
        fuzz::check(sink.transcript.find("syntax error") != std::string::npos ||
                        sink.transcript.find("memory exhausted") != std::string::npos,
                    "a script is refused only for what the parser says", sink.transcript);
        return 0;
    }
    const compiled after = compile(*formatted);
    fuzz::check(after.container == before.container, "the formatted script compiles to the same container");
    fuzz::check(after.messages == before.messages, "the formatted script says the same messages", after.messages);
    fuzz::discarding_sink again_sink;
    const auto again = format_script(*formatted, options, again_sink);
    fuzz::check(again.has_value() && *again == *formatted, "formatting is idempotent");
    return 0;
}
