/* A C host that loads libmorvane-host with dlopen, as a plug-in host would, and drives every
   part of the API through the symbols it looks up by name and version: compile with errors and
   read the diagnostics, compile and run with a native of its own, arguments and results, the
   limits, an interrupt raised from another thread, a runtime error with its frames, malformed
   images and bad arguments. Prints one line per failed check; exits 0 when all passed.
   Usage: dlopen_host LIBRARY [out-of-memory]; the second form, which the test runs only
   without sanitizers (their runtimes reserve more address space than the limit), compiles and
   runs under a limit of the address space and expects the status, not the end of the process. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "morvane_host.h"

static int failures = 0;
#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

static void *library;
static void *need(const char *name) {
    void *symbol = dlvsym(library, name, "MORVANE_HOST_1");
    if (symbol == NULL) {
        fprintf(stderr, "no symbol %s@MORVANE_HOST_1: %s\n", name, dlerror());
        exit(1);
    }
    return symbol;
}

#define FN(name) static __typeof__(&name) p_##name;
FN(mvh_status_name) FN(mvh_compile) FN(mvh_compile_result_status) FN(mvh_compile_result_reason)
FN(mvh_compile_result_container) FN(mvh_compile_result_diagnostic_count) FN(mvh_compile_result_diagnostic)
FN(mvh_compile_result_free) FN(mvh_load) FN(mvh_program_free) FN(mvh_natives_create) FN(mvh_natives_bind)
FN(mvh_natives_free) FN(mvh_run) FN(mvh_run_result_value) FN(mvh_run_result_error) FN(mvh_run_result_free)
FN(mvh_interrupt_create) FN(mvh_interrupt_raise) FN(mvh_interrupt_free) FN(mvh_native_fail)
FN(mvh_program_unbound_native) FN(mvh_locate_native) FN(mvh_program_native_name)
#define LOAD(name) p_##name = (__typeof__(p_##name))need(#name)

static mvh_script script(const char *name, const char *text) {
    mvh_script s;
    s.name = name;
    s.text = text;
    s.length = strlen(text);
    return s;
}

static int seen_diagnostics = 0;
static int32_t count_diagnostic(void *userdata, const mvh_diagnostic *d) {
    (void)userdata;
    (void)d;
    ++seen_diagnostics;
    return 0;
}
static int32_t stop_at_first(void *userdata, const mvh_diagnostic *d) {
    (void)userdata;
    (void)d;
    return 1;
}

/* A native of the host: scale(integer n, real factor) returns real, and fails on a negative n. */
static int32_t scale(void *userdata, mvh_native_call *call, const mvh_value *arguments, int32_t count,
                     mvh_value *result) {
    int *calls = (int *)userdata;
    ++*calls;
    if (count != 2 || arguments[0].type != MVH_INTEGER || arguments[1].type != MVH_REAL)
        return 1;
    if (arguments[0].integer < 0) {
        p_mvh_native_fail(call, "n is negative");
        return 1;
    }
    result->type = MVH_REAL;
    result->real = (float)arguments[0].integer * arguments[1].real;
    return 0;
}

/* inspect(handle h, boolean b, code c) returns handle: h + 1 when b is true and c names
   "outer", else the null handle. */
static int32_t inspect(void *userdata, mvh_native_call *call, const mvh_value *arguments, int32_t count,
                       mvh_value *result) {
    (void)userdata;
    (void)call;
    (void)count;
    result->type = MVH_HANDLE;
    result->handle = arguments[0].type == MVH_HANDLE && arguments[1].type == MVH_BOOLEAN && arguments[1].boolean &&
                             arguments[2].type == MVH_CODE && arguments[2].length == 5 &&
                             memcmp(arguments[2].text, "outer", 5) == 0
                         ? arguments[0].handle + 1
                         : 0;
    return 0;
}

static char output[256];
static void collect(void *userdata, const char *data, size_t length) {
    size_t used = strlen(output);
    (void)userdata;
    if (used + length < sizeof output)
        memcpy(output + used, data, length);
}

static void *raise_later(void *interrupt) {
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, NULL);
    p_mvh_interrupt_raise((mvh_interrupt *)interrupt);
    return NULL;
}

/* One program and one registry serve runs on several threads at once. */
struct shared_run {
    const mvh_program *program;
    const mvh_natives *natives;
    int good;
};
static int32_t pure_scale(void *userdata, mvh_native_call *call, const mvh_value *arguments, int32_t count,
                          mvh_value *result) {
    (void)userdata;
    (void)call;
    (void)count;
    result->type = MVH_REAL;
    result->real = (float)arguments[0].integer * arguments[1].real;
    return 0;
}
static void *run_many(void *shared_pointer) {
    struct shared_run *shared = (struct shared_run *)shared_pointer;
    mvh_run_options options;
    mvh_value argument;
    int i;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.entry = "outer";
    memset(&argument, 0, sizeof argument);
    argument.type = MVH_INTEGER;
    options.arguments = &argument;
    options.argument_count = 1;
    for (i = 0; i < 50; ++i) {
        mvh_run_result *result = NULL;
        argument.integer = i;
        if (p_mvh_run(shared->program, shared->natives, &options, &result) == MVH_OK &&
            p_mvh_run_result_value(result)->real == (float)(2 * i))
            ++shared->good;
        p_mvh_run_result_free(result);
    }
    return NULL;
}

/* A native may end its own thread: the run ends with it, everything of the run released. */
static int32_t end_thread(void *userdata, mvh_native_call *call, const mvh_value *arguments, int32_t count,
                          mvh_value *result) {
    (void)userdata;
    (void)call;
    (void)arguments;
    (void)count;
    (void)result;
    pthread_exit(NULL);
    return 0;
}
static void *run_and_end(void *shared_pointer) {
    struct shared_run *shared = (struct shared_run *)shared_pointer;
    mvh_run_result *result = NULL;
    p_mvh_run(shared->program, shared->natives, NULL, &result);
    shared->good = -1; /* not reached */
    return NULL;
}

static mvh_program *compile_and_load(const mvh_script *scripts, int32_t count) {
    mvh_compile_result *compiled = NULL;
    mvh_program *program = NULL;
    size_t length = 0;
    const uint8_t *container;
    char reason[128];
    int32_t status = p_mvh_compile(scripts, count, NULL, &compiled);
    CHECK(status == MVH_OK);
    container = p_mvh_compile_result_container(compiled, &length);
    CHECK(container != NULL && length > 40);
    CHECK(p_mvh_load(container, length, &program, reason, sizeof reason) == MVH_OK);
    p_mvh_compile_result_free(compiled);
    return program;
}

static void compile_errors(void) {
    mvh_script scripts[2];
    mvh_compile_options options;
    mvh_compile_result *result = NULL;
    const mvh_diagnostic *d;
    scripts[0] = script("decl.mv", "globals\n    integer count = 1\nendglobals\n");
    scripts[1] = script("use.mv", "function main takes nothing returns nothing\n    set count = missing\nendfunction\n");
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.on_diagnostic = count_diagnostic;
    CHECK(p_mvh_compile(scripts, 2, &options, &result) == MVH_COMPILE_ERRORS);
    CHECK(p_mvh_compile_result_status(result) == MVH_COMPILE_ERRORS);
    CHECK(p_mvh_compile_result_container(result, NULL) == NULL);
    CHECK(p_mvh_compile_result_diagnostic_count(result) == 1);
    CHECK(seen_diagnostics == 1);
    d = p_mvh_compile_result_diagnostic(result, 0);
    CHECK(d != NULL && d->severity == MVH_ERROR && d->script == 1 && strcmp(d->script_name, "use.mv") == 0);
    CHECK(d != NULL && d->span.first.line == 2 && d->span.first.column == 17);
    CHECK(d != NULL && strcmp(d->code_name, "undefined-name") == 0 && strstr(d->text, "missing") != NULL);
    CHECK(p_mvh_compile_result_diagnostic(result, 1) == NULL);
    p_mvh_compile_result_free(result);

    /* A callback that asks to stop ends the call. */
    options.on_diagnostic = stop_at_first;
    CHECK(p_mvh_compile(scripts, 2, &options, &result) == MVH_STOPPED);
    CHECK(strcmp(p_mvh_compile_result_reason(result), "the diagnostic callback asked to stop") == 0);
    p_mvh_compile_result_free(result);

    /* The same in a script long enough to be parsed on a thread of its own beside the compile,
       with every refusal of a duplicate function told, and the first one stopping the call. */
    {
        static char long_text[200000];
        size_t used = 0;
        mvh_script long_script;
        while (used + 100 < sizeof long_text)
            used += (size_t)sprintf(long_text + used, "function same takes nothing returns nothing\nendfunction\n");
        long_script = script("long.mv", long_text);
        CHECK(p_mvh_compile(&long_script, 1, &options, &result) == MVH_STOPPED);
        CHECK(p_mvh_compile_result_diagnostic_count(result) == 1);
        CHECK(p_mvh_compile_result_container(result, NULL) == NULL);
        p_mvh_compile_result_free(result);
    }

    /* A raised interrupt stops the compile before its first script. */
    options.on_diagnostic = NULL;
    options.interrupt = p_mvh_interrupt_create();
    p_mvh_interrupt_raise(options.interrupt);
    CHECK(p_mvh_compile(scripts, 2, &options, &result) == MVH_STOPPED);
    CHECK(strcmp(p_mvh_compile_result_reason(result), "the interrupt was raised") == 0);
    CHECK(p_mvh_compile_result_diagnostic_count(result) == 0);
    p_mvh_compile_result_free(result);
    p_mvh_interrupt_free(options.interrupt);
}

/* Warnings are asked for by name, as the command's -W flags spell them: they follow the
   compile's diagnostics, a warning made an error fails the scripts, and the host's own
   declaration scripts draw none. */
static void warnings(void) {
    mvh_script scripts[2];
    mvh_compile_options options;
    mvh_compile_result *result = NULL;
    const mvh_diagnostic *d;
    const char *wanted[2] = {"assignment-type", "error=assignment-type"};
    const char *mistake = "function f takes nothing returns nothing\n    local integer k = \"12\"\nendfunction\n";
    scripts[0] = script("host.mv", mistake);
    scripts[1] = script("user.mv", "function g takes nothing returns integer\n    local integer n = 2.5\n    return n\nendfunction\n");
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    CHECK(p_mvh_compile(scripts, 2, &options, &result) == MVH_OK); /* none wanted: none made */
    CHECK(p_mvh_compile_result_diagnostic_count(result) == 0);
    p_mvh_compile_result_free(result);

    options.warnings = wanted;
    options.warning_count = 1;
    CHECK(p_mvh_compile(scripts, 2, &options, &result) == MVH_OK);
    CHECK(p_mvh_compile_result_diagnostic_count(result) == 2);
    d = p_mvh_compile_result_diagnostic(result, 1);
    CHECK(d != NULL && d->severity == MVH_WARNING && strcmp(d->code_name, "assignment-type") == 0);
    CHECK(d != NULL && d->script == 1 && d->span.first.line == 2 && d->span.first.column == 23);
    CHECK(p_mvh_compile_result_container(result, NULL) != NULL);
    p_mvh_compile_result_free(result);

    options.system_scripts = 1;
    CHECK(p_mvh_compile(scripts, 2, &options, &result) == MVH_OK);
    CHECK(p_mvh_compile_result_diagnostic_count(result) == 1);
    d = p_mvh_compile_result_diagnostic(result, 0);
    CHECK(d != NULL && d->script == 1);
    p_mvh_compile_result_free(result);

    options.warning_count = 2;
    CHECK(p_mvh_compile(scripts, 2, &options, &result) == MVH_COMPILE_ERRORS);
    d = p_mvh_compile_result_diagnostic(result, 0);
    CHECK(d != NULL && d->severity == MVH_ERROR && strcmp(d->code_name, "assignment-type") == 0);
    CHECK(p_mvh_compile_result_container(result, NULL) == NULL);
    p_mvh_compile_result_free(result);
}

static void bad_arguments(void) {
    mvh_script broken;
    mvh_compile_options options;
    mvh_compile_result *result = NULL;
    const char *unknown = "unused-locals";
    mvh_program *program = NULL;
    char reason[64];
    broken.name = "x";
    broken.text = NULL;
    broken.length = 3;
    CHECK(p_mvh_compile(NULL, 1, NULL, &result) == MVH_BAD_ARGUMENTS);
    p_mvh_compile_result_free(result);
    CHECK(p_mvh_compile(&broken, 1, NULL, &result) == MVH_BAD_ARGUMENTS);
    p_mvh_compile_result_free(result);
    CHECK(p_mvh_compile(&broken, -1, NULL, &result) == MVH_BAD_ARGUMENTS);
    CHECK(strcmp(p_mvh_compile_result_reason(result), "the count of scripts is negative") == 0);
    p_mvh_compile_result_free(result);
    CHECK(p_mvh_compile(NULL, 0, NULL, NULL) == MVH_BAD_ARGUMENTS);
    memset(&options, 0, sizeof options);
    options.size = sizeof options - 1;
    CHECK(p_mvh_compile(NULL, 0, &options, &result) == MVH_BAD_ARGUMENTS);
    p_mvh_compile_result_free(result);
    /* A warning no one has heard of is refused by its name; so is a count of system scripts
       past the scripts. */
    options.size = sizeof options;
    options.warnings = &unknown;
    options.warning_count = 1;
    CHECK(p_mvh_compile(NULL, 0, &options, &result) == MVH_BAD_ARGUMENTS);
    CHECK(strcmp(p_mvh_compile_result_reason(result), "no warning is named 'unused-locals'") == 0);
    p_mvh_compile_result_free(result);
    options.warning_count = 0;
    options.system_scripts = 1;
    CHECK(p_mvh_compile(NULL, 0, &options, &result) == MVH_BAD_ARGUMENTS);
    p_mvh_compile_result_free(result);

    CHECK(p_mvh_load("junk", 4, &program, reason, sizeof reason) == MVH_INVALID_IMAGE);
    CHECK(program == NULL && strcmp(reason, "truncated header: 4 of 24 bytes") == 0);
    CHECK(p_mvh_load("1oaf\xff\xff", 6, &program, reason, 8) == MVH_INVALID_IMAGE && strlen(reason) == 7);
    CHECK(p_mvh_load(NULL, 3, &program, NULL, 0) == MVH_BAD_ARGUMENTS);
    CHECK(p_mvh_run(NULL, NULL, NULL, NULL) == MVH_BAD_ARGUMENTS);
}

static void runs(void) {
    mvh_script scripts[2];
    mvh_program *program;
    mvh_natives *natives = NULL;
    mvh_run_options options;
    mvh_run_result *result = NULL;
    const mvh_runtime_error *error;
    mvh_value argument;
    int32_t types[2] = {MVH_INTEGER, MVH_REAL};
    int32_t inspect_types[3] = {MVH_HANDLE, MVH_BOOLEAN, MVH_CODE};
    int calls = 0;
    pthread_t raiser;
    mvh_interrupt *interrupt;

    scripts[0] = script("natives.mv", "native scale takes integer n, real factor returns real\n"
                                      "native print_string takes string value returns nothing\n"
                                      "native inspect takes handle h, boolean b, code c returns handle\n");
    scripts[1] = script("main.mv",
                        "function twice takes integer n returns real\n"
                        "    call print_string(\"twice\")\n"
                        "    return scale(n, 2.0)\n"
                        "endfunction\n"
                        "function outer takes integer n returns real\n"
                        "    return twice(n)\n"
                        "endfunction\n"
                        "function probe takes handle h, boolean b returns handle\n"
                        "    return inspect(h, b, function outer)\n"
                        "endfunction\n"
                        "function spin takes nothing returns nothing\n"
                        "    loop\n"
                        "    endloop\n"
                        "endfunction\n");
    program = compile_and_load(scripts, 2);
    CHECK(p_mvh_natives_create(1, &natives) == MVH_OK);
    CHECK(p_mvh_program_unbound_native(program, natives, 0) == 1);
    CHECK(strcmp(p_mvh_program_native_name(program, 1), "scale") == 0);
    {
        int32_t in_script = -1;
        uint32_t line = 0, column = 0;
        CHECK(p_mvh_locate_native(scripts, 2, "scale", &in_script, &line, &column) == 1);
        CHECK(in_script == 0 && line == 1 && column == 8);
        CHECK(p_mvh_locate_native(scripts, 2, "print_string", &in_script, &line, &column) == 1);
        CHECK(in_script == 0 && line == 2 && column == 8);
        CHECK(p_mvh_locate_native(scripts, 2, "twice", &in_script, &line, &column) == 0);
    }
    CHECK(p_mvh_natives_bind(natives, "scale", types, 2, MVH_REAL, scale, &calls) == MVH_OK);
    CHECK(p_mvh_natives_bind(natives, "scale", types, 2, 99, scale, &calls) == MVH_BAD_ARGUMENTS);
    CHECK(p_mvh_program_unbound_native(program, natives, 0) == 2);
    CHECK(p_mvh_natives_bind(natives, "inspect", inspect_types, 3, MVH_HANDLE, inspect, NULL) == MVH_OK);
    CHECK(p_mvh_program_unbound_native(program, natives, 0) == -1);

    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.entry = "outer";
    memset(&argument, 0, sizeof argument);
    argument.type = MVH_INTEGER;
    argument.integer = 21;
    options.arguments = &argument;
    options.argument_count = 1;
    options.output = collect;
    options.scripts = scripts;
    options.script_count = 2;
    CHECK(p_mvh_run(program, natives, &options, &result) == MVH_OK);
    CHECK(p_mvh_run_result_value(result)->type == MVH_REAL && p_mvh_run_result_value(result)->real == 42.0f);
    CHECK(p_mvh_run_result_error(result) == NULL);
    CHECK(strcmp(output, "twice\n") == 0 && calls == 1);
    p_mvh_run_result_free(result);

    /* Handles, booleans and code references both ways. */
    {
        mvh_value probe[2];
        memset(probe, 0, sizeof probe);
        probe[0].type = MVH_HANDLE;
        probe[0].handle = 41;
        probe[1].type = MVH_BOOLEAN;
        probe[1].boolean = 1;
        options.entry = "probe";
        options.arguments = probe;
        options.argument_count = 2;
        CHECK(p_mvh_run(program, natives, &options, &result) == MVH_OK);
        CHECK(p_mvh_run_result_value(result)->type == MVH_HANDLE && p_mvh_run_result_value(result)->handle == 42);
        p_mvh_run_result_free(result);
        probe[1].boolean = 0;
        CHECK(p_mvh_run(program, natives, &options, &result) == MVH_OK);
        CHECK(p_mvh_run_result_value(result)->handle == 0);
        p_mvh_run_result_free(result);
        /* An argument of the wrong type for the entry is the run's error, not the host's crash. */
        probe[1].type = MVH_STRING;
        CHECK(p_mvh_run(program, natives, &options, &result) == MVH_RUNTIME_ERROR);
        p_mvh_run_result_free(result);
        options.entry = "outer";
        options.arguments = &argument;
        options.argument_count = 1;
    }

    /* The native fails: a runtime error with the frames, innermost first, at their lines. */
    argument.integer = -1;
    CHECK(p_mvh_run(program, natives, &options, &result) == MVH_RUNTIME_ERROR);
    error = p_mvh_run_result_error(result);
    CHECK(error != NULL && strcmp(error->fault, "native-failed") == 0);
    CHECK(error != NULL && strcmp(error->message, "native scale: n is negative") == 0);
    CHECK(error != NULL && strcmp(error->where, "function twice") == 0);
    CHECK(error != NULL && strcmp(error->statement, "return scale(n,2.0)") == 0);
    CHECK(error != NULL && error->script == 1 && error->line == 3 && error->frame_count == 2);
    CHECK(error != NULL && strcmp(error->frames[1].function, "outer") == 0 && error->frames[1].line == 6);
    CHECK(error != NULL && strcmp(error->rendered, "runtime error in function twice: native scale: n is negative\n"
                                                   "  at: return scale(n,2.0)\n"
                                                   "  at main.mv:3 in function twice\n"
                                                   "  at main.mv:6 in function outer\n") == 0);
    p_mvh_run_result_free(result);

    /* Wrong arguments for the entry, and the step and depth limits. */
    options.argument_count = 0;
    CHECK(p_mvh_run(program, natives, &options, &result) == MVH_RUNTIME_ERROR);
    CHECK(strcmp(p_mvh_run_result_error(result)->fault, "no-entry") == 0);
    p_mvh_run_result_free(result);
    options.entry = "spin";
    options.max_steps = 1000;
    CHECK(p_mvh_run(program, natives, &options, &result) == MVH_RUNTIME_ERROR);
    CHECK(strcmp(p_mvh_run_result_error(result)->fault, "step-limit") == 0);
    CHECK(p_mvh_run_result_error(result)->line == 12 || p_mvh_run_result_error(result)->line == 13);
    p_mvh_run_result_free(result);
    options.entry = "outer";
    options.argument_count = 1;
    options.max_steps = 0;
    options.max_call_depth = 1;
    CHECK(p_mvh_run(program, natives, &options, &result) == MVH_RUNTIME_ERROR);
    CHECK(strcmp(p_mvh_run_result_error(result)->fault, "call-depth") == 0);
    p_mvh_run_result_free(result);

    /* An endless loop ended by an interrupt raised on another thread. */
    interrupt = p_mvh_interrupt_create();
    options.entry = "spin";
    options.argument_count = 0;
    options.max_call_depth = 0;
    options.interrupt = interrupt;
    options.max_steps = (uint64_t)1 << 62;
    CHECK(pthread_create(&raiser, NULL, raise_later, interrupt) == 0);
    CHECK(p_mvh_run(program, natives, &options, &result) == MVH_STOPPED);
    pthread_join(raiser, NULL);
    CHECK(strcmp(p_mvh_run_result_error(result)->fault, "interrupted") == 0);
    p_mvh_run_result_free(result);
    p_mvh_interrupt_free(interrupt);

    p_mvh_natives_free(natives);

    /* Four threads run the program at once with one registry, whose native keeps no state. */
    {
        struct shared_run shared[4];
        pthread_t threads[4];
        mvh_natives *pure = NULL;
        int t;
        CHECK(p_mvh_natives_create(1, &pure) == MVH_OK);
        CHECK(p_mvh_natives_bind(pure, "scale", types, 2, MVH_REAL, pure_scale, NULL) == MVH_OK);
        for (t = 0; t < 4; ++t) {
            shared[t].program = program;
            shared[t].natives = pure;
            shared[t].good = 0;
            CHECK(pthread_create(&threads[t], NULL, run_many, &shared[t]) == 0);
        }
        for (t = 0; t < 4; ++t) {
            pthread_join(threads[t], NULL);
            CHECK(shared[t].good == 50);
        }
        p_mvh_natives_free(pure);
    }
    p_mvh_program_free(program);
}

static void native_ends_its_thread(void) {
    mvh_script s = script("end.mv", "native leave takes nothing returns nothing\n"
                                    "function main takes nothing returns nothing\n"
                                    "    local string text = \"held\" + \" by the run\"\n"
                                    "    call leave()\n"
                                    "endfunction\n");
    mvh_program *program = compile_and_load(&s, 1);
    mvh_natives *natives = NULL;
    struct shared_run shared;
    pthread_t thread;
    CHECK(p_mvh_natives_create(0, &natives) == MVH_OK);
    CHECK(p_mvh_natives_bind(natives, "leave", NULL, 0, MVH_NOTHING, end_thread, NULL) == MVH_OK);
    shared.program = program;
    shared.natives = natives;
    shared.good = 0;
    CHECK(pthread_create(&thread, NULL, run_and_end, &shared) == 0);
    CHECK(pthread_join(thread, NULL) == 0);
    CHECK(shared.good == 0);
    p_mvh_natives_free(natives);
    p_mvh_program_free(program);
}

static void memory_limit(void) {
    mvh_script s = script("grow.mv", "function main takes nothing returns nothing\n"
                                     "    local string text = \"x\"\n"
                                     "    loop\n"
                                     "        set text = text + text\n"
                                     "    endloop\n"
                                     "endfunction\n");
    mvh_program *program = compile_and_load(&s, 1);
    mvh_run_options options;
    mvh_run_result *result = NULL;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.max_memory = 1 << 20;
    CHECK(p_mvh_run(program, NULL, &options, &result) == MVH_RUNTIME_ERROR);
    CHECK(strcmp(p_mvh_run_result_error(result)->fault, "memory-limit") == 0);
    p_mvh_run_result_free(result);
    p_mvh_program_free(program);
}

/* The address space in use now, in bytes. */
static long address_space(void) {
    long pages = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm == NULL || fscanf(statm, "%ld", &pages) != 1)
        pages = 0;
    if (statm != NULL)
        fclose(statm);
    return pages * 4096;
}

static void out_of_memory(void) {
    const char *head = "globals\n    integer x = 0\nendglobals\nfunction f takes nothing returns nothing\n";
    const char *line = "    set x = x + 1\n";
    const char *tail = "endfunction\nfunction main takes nothing returns nothing\n"
                       "    local string array kept\n    local string text = \"grow\"\n    local integer i = 0\n"
                       "    loop\n        exitwhen i == 21\n        set text = text + text\n        set i = i + 1\n"
                       "    endloop\n    set i = 0\n    loop\n        set kept[i] = text + \"x\"\n"
                       "        set i = i + 1\n    endloop\nendfunction\n";
    size_t lines = 400000, used = 0, i;
    size_t size = strlen(head) + lines * strlen(line) + strlen(tail) + 1;
    char *text = malloc(size);
    mvh_script s;
    mvh_compile_result *result = (mvh_compile_result *)&s; /* must become NULL */
    mvh_program *program = NULL;
    mvh_run_result *ran = (mvh_run_result *)&s;
    mvh_run_options options;
    struct rlimit limit, unlimited;
    memcpy(text, head, strlen(head));
    used = strlen(head);
    for (i = 0; i < lines; ++i, used += strlen(line))
        memcpy(text + used, line, strlen(line));
    memcpy(text + used, tail, strlen(tail) + 1);
    s = script("big.mv", text);

    /* The compile of this 7 MB script needs far more than 40 MiB. */
    getrlimit(RLIMIT_AS, &unlimited);
    limit = unlimited;
    limit.rlim_cur = (rlim_t)(address_space() + (40L << 20));
    CHECK(setrlimit(RLIMIT_AS, &limit) == 0);
    CHECK(p_mvh_compile(&s, 1, NULL, &result) == MVH_OUT_OF_MEMORY);
    CHECK(result == NULL);
    CHECK(setrlimit(RLIMIT_AS, &unlimited) == 0);

    /* Compiled without the limit, the run's copies of an 8 MiB string outgrow the system's
       memory long before the run's own limit of 1 TiB. */
    program = compile_and_load(&s, 1);
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.max_memory = (uint64_t)1 << 40;
    options.max_steps = (uint64_t)1 << 40;
    limit.rlim_cur = (rlim_t)(address_space() + (256L << 20));
    CHECK(setrlimit(RLIMIT_AS, &limit) == 0);
    CHECK(p_mvh_run(program, NULL, &options, &ran) == MVH_OUT_OF_MEMORY);
    CHECK(ran == NULL);
    CHECK(setrlimit(RLIMIT_AS, &unlimited) == 0);
    p_mvh_program_free(program);
    free(text);
}

int main(int argc, char **argv) {
    if (argc != 2 && !(argc == 3 && strcmp(argv[2], "out-of-memory") == 0)) {
        fprintf(stderr, "usage: dlopen_host LIBRARY [out-of-memory]\n");
        return 2;
    }
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    LOAD(mvh_status_name); LOAD(mvh_compile); LOAD(mvh_compile_result_status); LOAD(mvh_compile_result_reason);
    LOAD(mvh_compile_result_container); LOAD(mvh_compile_result_diagnostic_count);
    LOAD(mvh_compile_result_diagnostic); LOAD(mvh_compile_result_free); LOAD(mvh_load); LOAD(mvh_program_free);
    LOAD(mvh_natives_create); LOAD(mvh_natives_bind); LOAD(mvh_natives_free); LOAD(mvh_run);
    LOAD(mvh_run_result_value); LOAD(mvh_run_result_error); LOAD(mvh_run_result_free);
    LOAD(mvh_interrupt_create); LOAD(mvh_interrupt_raise); LOAD(mvh_interrupt_free); LOAD(mvh_native_fail);
    LOAD(mvh_program_unbound_native); LOAD(mvh_locate_native); LOAD(mvh_program_native_name);
    CHECK(strcmp(p_mvh_status_name(MVH_STOPPED), "stopped by the host") == 0);

    if (argc == 3) {
        out_of_memory();
    } else {
        compile_errors();
        warnings();
        bad_arguments();
        runs();
        native_ends_its_thread();
        memory_limit();
    }

    dlclose(library);
    if (failures == 0)
        printf("dlopen host: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
