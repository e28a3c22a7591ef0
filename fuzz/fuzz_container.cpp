// The container reader on any bytes. What it accepts, the writer writes back byte for byte
// (when no function name repeats: the writer's listing map keeps one entry per name).
#include <string>

#include "formats/output_container.hpp"
#include "fuzz_support.hpp"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    std::string error;
    std::optional<container_contents> contents = read_container(bytes, error);
    if (!contents) {
        fuzz::check(!error.empty() && error.find('\n') == std::string::npos, "a refusal gives a one-line reason");
        return 0;
    }
    function_record_map records;
    for (auto& [name, list] : contents->functions)
        records.entry(name) = list;
    if (records.size() != contents->functions.size())
        return 0;
    std::string written;
    write_container(written, contents->image, records, contents->symbols);
    fuzz::check(written == bytes, "an accepted container is written back byte for byte");
    return 0;
}
