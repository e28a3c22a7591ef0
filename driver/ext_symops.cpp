// The library's one exported function: a thin C shim over compile_scripts that writes to the
// process's streams and keeps every exception on this side of the C boundary.
#include <cxxabi.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "driver/compile_driver.hpp"
#include "driver/exception_state.hpp"
#include "morvane.h"

// A forced unwind is no C++ object: the handler that lets it go on binds its reference to
// nothing, which the undefined-behaviour checker would report.
extern "C" __attribute__((visibility("default"), no_sanitize("null"))) void MORVANE_CDECL
ext_symops(int32_t count, const char* const* scripts, void* userdata, int32_t mode, output_callback callback) {
    if (callback == nullptr || count == 0)
        return;
    // A negative count reads no script but still assembles and delivers the empty program.
    const std::size_t scripts_to_read = count > 0 ? static_cast<std::size_t>(count) : 0;
    morvane::diagnostic_sink& sink = morvane::standard_sink();
    if (!morvane::prepare_exception_state()) {
        sink.write(morvane::channel::err, "morvane: internal error: std::bad_alloc\n");
        return;
    }
    try {
        morvane::compile_scripts(
            scripts_to_read, [scripts](std::size_t i) { return std::string_view(scripts[i]); }, mode, sink,
            [&](std::string_view container) {
                std::fflush(stdout);
                return callback(userdata, reinterpret_cast<const uint8_t*>(container.data()),
                                static_cast<uint32_t>(container.size())) != 0;
            });
    } catch (abi::__forced_unwind&) {
        // The host's thread is ending inside its callback (pthread_exit, or a cancellation): it
        // ends as the host meant, with everything of the call already released on the way here.
        throw;
    } catch (const std::exception& fault) {
        // Built without allocating: the fault may be that memory ran out, and nothing may leave
        // this function.
        char text[512];
        const int length = std::snprintf(text, sizeof text, "morvane: internal error: %s\n", fault.what());
        if (length >= static_cast<int>(sizeof text))
            text[sizeof text - 2] = '\n'; // a cut message still ends its line
        if (length > 0)
            sink.write(morvane::channel::err, text);
    } catch (...) {
        sink.write(morvane::channel::err, "morvane: internal error\n");
    }
    std::fflush(stdout);
}
