// The warnings of a whole call, on the compile's input layout (fuzz_compile): one byte, whose
// low bit marks the first script as the host's and whose next bit turns every warning on and
// makes them errors, then the scripts, each ended by a 0 byte. Whatever the scripts say, every
// value is a warning kind about a place inside a script that is not the host's, with the
// severity the options give it, in the order of the scripts and of their lines; and the same
// call says the same again.
#include <string>
#include <vector>

#include "analysis/analyse.hpp"
#include "fuzz_support.hpp"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::string_view rest = fuzz::as_text(data + 1, size - 1);
    std::vector<script_text> scripts;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        scripts.push_back({rest.substr(0, end), scripts.empty() && (data[0] & 1) != 0});
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    warning_options options = warning_options::defaults();
    const bool all = (data[0] & 2) != 0;
    if (all) {
        std::string error;
        fuzz::check(options.apply("all", error) && options.apply("error", error), "the flags apply");
    }

    const std::vector<diagnostic> found = analyse(scripts, options);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const diagnostic& d = found[i];
        fuzz::check(find_warning(kind_of(d.code).name) != nullptr, "every value is a warning", d.message);
        fuzz::check(options.is_enabled(d.code), "only enabled warnings are reported", d.message);
        fuzz::check(d.level == (all ? severity::error : severity::warning), "the severity is the options'", d.message);
        fuzz::check(d.origin == diagnostic_origin::script && d.script < scripts.size() && !scripts[d.script].system,
                    "a warning is about a script that is not the host's", d.message);
        const std::string_view text = scripts[d.script].text.substr(0, scripts[d.script].text.find('\0'));
        std::size_t lines = 1;
        for (std::size_t at = 0; at < text.size(); ++at)
            if (text[at] == '\n' || (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')))
                ++lines;
        fuzz::check(d.span.first.line >= 1 && d.span.first.line <= lines && d.span.first.column >= 1,
                    "a warning has a place in its script", d.message);
        if (i > 0) {
            const diagnostic& p = found[i - 1];
            fuzz::check(p.script < d.script || (p.script == d.script && p.span.first.line <= d.span.first.line),
                        "warnings come in the order of the scripts and their lines", d.message);
        }
    }
    const std::vector<diagnostic> again = analyse(scripts, options);
    fuzz::check(again.size() == found.size(), "the same call draws the same warnings");
    for (std::size_t i = 0; i < found.size(); ++i)
        fuzz::check(again[i].message == found[i].message && again[i].span == found[i].span,
                    "the same call draws the same warnings", found[i].message);
    return 0;
}
