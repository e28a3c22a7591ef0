// The host header compiles as C++98 and C++20 with every warning an error, and declares its
// functions with C linkage (built, not run).
#include "morvane_host.h"

extern "C" int32_t (*const header_cxx_compile)(const mvh_script*, int32_t, const mvh_compile_options*,
                                               mvh_compile_result**) = &mvh_compile;
