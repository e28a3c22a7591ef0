// The whole call, as a host makes it. The input is the host's texts laid end to end, each with
// its terminating 0 byte (the last one may lack it), after one byte whose low bit picks mode 1
// and whose next bit asks for the call to be made again with every script parsed, and the text
// assembled, on threads of their own, which must say and deliver exactly the same.
// Whatever the scripts say, the call either delivers a container that reads back, whose
// listings tile each function's assembly lines with whole lines that fit a host's line, and
// whose image is empty (and the assembler said why) or decodes; or it delivers nothing and has
// said why.
#include <string>
#include <vector>

#include "driver/compile_driver.hpp"
#include "formats/image.hpp"
#include "formats/output_container.hpp"
#include "fuzz_support.hpp"
#include "symbols/line_limit.hpp"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::int32_t mode = (data[0] & 1) != 0 ? 1 : 0;
    std::string_view rest = fuzz::as_text(data + 1, size - 1);

    std::vector<std::string_view> scripts;
    while (!rest.empty()) {
        std::size_t end = rest.find('\0');
        scripts.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    if (scripts.empty())
        scripts.emplace_back();

    const bool compare_threads = (data[0] & 2) != 0;
    fuzz::discarding_sink sink;
    sink.keep_transcript = compare_threads;
    int offers = 0;
    std::string container;
    compile_scripts(scripts, mode, sink, [&](std::string_view bytes) {
        ++offers;
        container = bytes;
        return true;
    });
    if (compare_threads) {
        fuzz::discarding_sink threaded_sink;
        threaded_sink.keep_transcript = true;
        std::string threaded_container;
        compile_scripts(
            scripts, mode, threaded_sink,
            [&](std::string_view bytes) {
                threaded_container = bytes;
                return true;
            },
            compile_threads{0, 0, 1});
        fuzz::check(threaded_sink.transcript == sink.transcript, "the threaded call says what the plain one says");
        fuzz::check(threaded_container == container, "the threaded call delivers what the plain one delivers");
    }

    fuzz::check(offers <= 1, "a taken container is offered once");
    if (offers == 0) {
        fuzz::check(sink.writes > 0, "a call that delivers nothing says why");
        return 0;
    }
    std::string error;
    std::optional<container_contents> contents = read_container(container, error);
    fuzz::check(contents.has_value(), "the delivered container reads back", error);
    for (const auto& [name, records] : contents->functions) {
        std::uint32_t next_line = 0; // the records of a function tile its assembly lines
        for (const statement_record& record : records) {
            fuzz::check(record.first_line == next_line, "each record starts where the one before it ends", name);
            next_line = record.first_line + record.line_count;
            std::string_view text = record.assembly;
            while (!text.empty()) {
                std::size_t end = text.find('\n');
                fuzz::check(end != std::string_view::npos && end <= max_line_length,
                            "a listed assembly line is whole and no longer than a host's line", name);
                text.remove_prefix(end + 1);
            }
        }
    }
    if (contents->image.empty()) {
        fuzz::check(sink.assembler_failed, "an empty image comes with the assembler's failure message");
        return 0;
    }
    image_read_result image = asm_read_image(contents->image);
    fuzz::check(image.ok(), "the delivered image decodes", image.error);
    return 0;
}
