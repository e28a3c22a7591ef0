/* The host header compiles as strict C89 with every warning an error (built, not run). */
#include "morvane_host.h"

int header_c89_sizes(void) {
    mvh_run_options run;
    mvh_compile_options compile;
    run.size = sizeof run;
    compile.size = sizeof compile;
    return (int)(run.size + compile.size);
}
