/* morvane host API: compiling scripts and running the result, for hosts that embed the
   language (editors, build servers, applications). Library libmorvane-host; it sits beside
   libmorvane, whose ext_symops is unchanged, and shares no state with it.

   Every call returns a status (mvh_status). Nothing is printed: compile messages come back as
   values in a result object, runtime errors as a value in a run result.

   Ownership. Every object a call creates (mvh_compile_result, mvh_program, mvh_natives,
   mvh_run_result, mvh_interrupt) belongs to the host from the moment the call returns it until
   the host passes it to its *_free function; every *_free accepts NULL. Pointers that an
   object hands out (texts, diagnostics, the container bytes, frames) stay valid until that
   object is freed, and no longer. The library keeps no pointer that the host passed in after
   the call returns, except where a contract below says otherwise (a program, natives and an
   interrupt passed to mvh_run must outlive that call; an mvh_run_result needs nothing else).

   Threads. Calls share no hidden state: any number of threads may compile and run at once.
   One object may be used by several threads at once only for reading: a program or a
   natives registry may serve many concurrent runs once its last mvh_natives_bind has returned;
   a result object may be read from several threads. mvh_interrupt_raise and
   mvh_interrupt_clear may be called from any thread at any time, also during a run that
   polls the interrupt. Host callbacks (diagnostics, natives, output) run on the thread that
   made the call.

   Bad arguments. A null pointer where an object or an output pointer is required, a negative
   count, a null text with a length other than 0, a type outside mvh_type, an options struct
   whose size field is not the size of this version's struct: the call returns
   MVH_BAD_ARGUMENTS, changes no object, and sets its output pointer (when that is valid) to
   NULL, except that mvh_compile creates a result to carry the reason
   (mvh_compile_result_reason). Accessors given NULL return 0, NULL or "" (a status:
   MVH_BAD_ARGUMENTS). Texts with a length
   are read for exactly that many bytes and need no terminator; a 0 byte inside a script ends
   its text, as it does for ext_symops. Names without a length (a native's, the entry's) are
   NUL-terminated.

   Memory. The library never aborts the host's process: when the system refuses memory, the
   call frees what it made and returns MVH_OUT_OF_MEMORY (then no object is returned).

   The header compiles as C89 and as C++. Symbols are versioned (MORVANE_HOST_1). */
#ifndef MORVANE_HOST_H
#define MORVANE_HOST_H

#include <stddef.h>
#include <stdint.h>

#define MORVANE_HOST_VERSION_MAJOR 1
#define MORVANE_HOST_VERSION_MINOR 0
#define MORVANE_HOST_VERSION_PATCH 0
#define MORVANE_HOST_VERSION "1.0.0"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum mvh_status {
    MVH_OK = 0,              /* compiled; loaded; ran to the end */
    MVH_COMPILE_ERRORS = 1,  /* the scripts have errors: no container */
    MVH_ASSEMBLER_FAILED = 2, /* the generated text was refused: the container has no image */
    MVH_BAD_ARGUMENTS = 3,   /* see "Bad arguments" above */
    MVH_OUT_OF_MEMORY = 4,   /* the system refused memory */
    MVH_STOPPED = 5,         /* the host's interrupt or diagnostic callback stopped the call */
    MVH_INVALID_IMAGE = 6,   /* the bytes are no container or image that can run */
    MVH_RUNTIME_ERROR = 7    /* the run ended with an error (see mvh_run_result_error) */
} mvh_status;

/* The text of a status: "ok", "compile errors", ... Never NULL; static. */
const char *mvh_status_name(int32_t status);

/* ---- Interrupt: a flag the host raises from any thread ---- */

typedef struct mvh_interrupt mvh_interrupt;

/* Creates a lowered interrupt; NULL when memory runs out. */
mvh_interrupt *mvh_interrupt_create(void);
void mvh_interrupt_raise(mvh_interrupt *interrupt); /* NULL: nothing */
void mvh_interrupt_clear(mvh_interrupt *interrupt); /* NULL: nothing */
/* Must not be freed while a call that was given it runs. */
void mvh_interrupt_free(mvh_interrupt *interrupt);

/* ---- Compile ---- */

typedef struct mvh_script {
    const char *name; /* for diagnostics; NUL-terminated; NULL: "script N", N from 1 */
    const char *text; /* `length` bytes, no terminator needed; NULL only with length 0 */
    size_t length;
} mvh_script;

typedef enum mvh_severity { MVH_ERROR = 0, MVH_WARNING = 1, MVH_NOTE = 2 } mvh_severity;

typedef struct mvh_position {
    uint32_t line;   /* from 1; 0: not known */
    uint32_t column; /* from 1, in bytes; 0: not known */
} mvh_position;

typedef struct mvh_span {
    mvh_position first; /* first byte of the construct */
    mvh_position last;  /* its last byte, inclusive */
} mvh_span;

/* One message of a compile. Fields may be added at the end in later 1.x versions; a host never
   makes one itself. */
typedef struct mvh_diagnostic {
    int32_t severity;        /* mvh_severity */
    int32_t code;            /* the kind's stable number */
    const char *code_name;   /* the kind's stable name, e.g. "syntax-error" */
    int32_t script;          /* 0-based index into the scripts; -1: about the call as a whole */
    const char *script_name; /* that script's name; "" for -1 */
    mvh_span span;           /* where in that script; zeros where not known */
    const char *text;        /* the message without position, e.g. "failed to find symbol x" */
    const char *rendered;    /* the whole message as libmorvane prints it, line feeds included */
    int32_t continuation_count;
    const char *const *continuation; /* further lines, e.g. "received integer" */
    int32_t has_related;     /* 1: the next three fields name a second place */
    int32_t related_script;
    mvh_span related_span;
    const char *related_text;
} mvh_diagnostic;

/* Told each diagnostic as it arises, on the compiling thread; the diagnostic is valid during
   the call only (the result keeps its own copy). Returning non-zero stops the compile: it ends
   with MVH_STOPPED at the next point where it can end cleanly. */
typedef int32_t (*mvh_diagnostic_fn)(void *userdata, const mvh_diagnostic *diagnostic);

typedef struct mvh_compile_options {
    size_t size;   /* sizeof(mvh_compile_options) as the host was built: set it first */
    int32_t mode;  /* 1: assemble only the last script's text (as ext_symops' mode 1); else 0 */
    /* The warnings wanted, each as `morvane check` spells it after -W: a warning's name
       ("unused-local"), "all" for every one, "no-NAME", "error" (every warning reported is an
       error), "error=NAME", "no-error=NAME"; applied in order, from none. NULL with count 0 for
       none. An unknown name returns MVH_BAD_ARGUMENTS with the reason naming it. Warnings come
       after the compile's own diagnostics, with severity MVH_WARNING, or MVH_ERROR when made
       one: then the status is MVH_COMPILE_ERRORS and there is no container. They cost a second
       pass over the scripts; none is made when none is wanted. */
    const char *const *warnings;
    int32_t warning_count;
    mvh_diagnostic_fn on_diagnostic; /* NULL: none */
    void *userdata;                  /* passed to on_diagnostic */
    /* Polled before each script and at each diagnostic; raised: the compile ends with
       MVH_STOPPED. NULL: none. */
    mvh_interrupt *interrupt;
    /* The first `system_scripts` scripts are the host's own declarations: compiled like the
       others, they draw no warning. 0..count. */
    int32_t system_scripts;
} mvh_compile_options;

typedef struct mvh_compile_result mvh_compile_result;

/* Compiles `count` scripts in order against one symbol table. `options` may be NULL (mode 0, no
   warnings, no callback). On every status but MVH_OUT_OF_MEMORY, *result receives a new result
   object (also on MVH_BAD_ARGUMENTS, when `result` itself is valid); the host frees it. */
int32_t mvh_compile(const mvh_script *scripts, int32_t count, const mvh_compile_options *options,
                    mvh_compile_result **result);

/* The status mvh_compile returned for this result. */
int32_t mvh_compile_result_status(const mvh_compile_result *result);
/* Why the call was refused (MVH_BAD_ARGUMENTS) or stopped; "" otherwise. */
const char *mvh_compile_result_reason(const mvh_compile_result *result);
/* The output container (NULL with *length 0 when there is none): the bytes ext_symops would
   hand its callback, for mvh_load or for the host to keep. */
const uint8_t *mvh_compile_result_container(const mvh_compile_result *result, size_t *length);
int32_t mvh_compile_result_diagnostic_count(const mvh_compile_result *result);
/* Diagnostic `index`, 0-based in the order they arose; NULL when out of range. */
const mvh_diagnostic *mvh_compile_result_diagnostic(const mvh_compile_result *result, int32_t index);
void mvh_compile_result_free(mvh_compile_result *result);

/* ---- Values ---- */

typedef enum mvh_type {
    MVH_NOTHING = 0, /* a function or native that returns nothing */
    MVH_NULL = 1,    /* the untyped null */
    MVH_CODE = 2,    /* a function, by name (text); the null reference has length 0 */
    MVH_INTEGER = 3, /* 32 bits, wrapping */
    MVH_REAL = 4,    /* single precision */
    MVH_STRING = 5,
    MVH_HANDLE = 6,  /* an opaque host object, by number; 0 is the null handle */
    MVH_BOOLEAN = 7
} mvh_type;

/* A value: `type` says which field holds it. */
typedef struct mvh_value {
    int32_t type;    /* mvh_type */
    int32_t integer; /* MVH_INTEGER */
    float real;      /* MVH_REAL */
    int32_t boolean; /* MVH_BOOLEAN: 0 or 1 */
    uint32_t handle; /* MVH_HANDLE */
    const char *text; /* MVH_STRING, MVH_CODE: `length` bytes, not terminated; NULL when 0 */
    size_t length;
} mvh_value;

/* ---- Load ---- */

typedef struct mvh_program mvh_program;

/* Loads an output container (with the listings that let errors name statements and lines) or a
   bare bytecode image; the bytes are copied. Malformed bytes give MVH_INVALID_IMAGE and, when
   `reason` is not NULL, a one-line reason in `reason` (cut to reason_size - 1 bytes and always
   terminated when reason_size > 0). */
int32_t mvh_load(const void *bytes, size_t length, mvh_program **program, char *reason, size_t reason_size);
/* The natives the program calls, in the order of their first call in the code. */
int32_t mvh_program_native_count(const mvh_program *program);
const char *mvh_program_native_name(const mvh_program *program, int32_t index); /* NULL: out of range */
/* The number of parameters of the function `name` that a run can enter; -1: no such function. */
int32_t mvh_program_function_parameters(const mvh_program *program, const char *name);
void mvh_program_free(mvh_program *program);

/* ---- Natives ---- */

typedef struct mvh_natives mvh_natives;
typedef struct mvh_native_call mvh_native_call;

/* A native implemented by the host. `arguments` holds `count` values already checked against
   the binding's types (an integer passed for a real parameter arrives as a real); they and
   their texts are valid during the call only. Write the result into *result (it starts as
   nothing; its text is copied after the function returns, so it need only stay valid until
   then). Return 0 on success; non-zero ends the run with a runtime error, whose message is
   the text given to mvh_native_fail (or "failed"). */
typedef int32_t (*mvh_native_fn)(void *userdata, mvh_native_call *call, const mvh_value *arguments, int32_t count,
                                 mvh_value *result);

/* The message of the runtime error a failing native ends the run with; NUL-terminated, copied. */
void mvh_native_fail(mvh_native_call *call, const char *message);
/* Writes to the run's output (see mvh_run_options.output). */
void mvh_native_write(mvh_native_call *call, const char *data, size_t length);

/* A new registry; with_builtins non-zero binds the natives of `morvane run` first. */
int32_t mvh_natives_create(int32_t with_builtins, mvh_natives **natives);
/* Binds `name` to `function`, replacing an earlier binding of the name. Parameter and result
   types are value types (MVH_CODE to MVH_BOOLEAN; a result may also be MVH_NOTHING); a script
   that declares the native otherwise gets a runtime error at its first call. `userdata` is
   passed to every call. Not while a run uses the registry. */
int32_t mvh_natives_bind(mvh_natives *natives, const char *name, const int32_t *parameter_types,
                         int32_t parameter_count, int32_t result_type, mvh_native_fn function, void *userdata);
/* 1 when `name` is bound, else 0. */
int32_t mvh_natives_has(const mvh_natives *natives, const char *name);
/* A run reports a native that is not bound, or bound otherwise than the script declares it, only
   when it is called. To refuse such a program before running it: the index (for
   mvh_program_native_name) of the first native from `from` on that the program calls and
   `natives` does not bind as declared; -1 when there is none. */
int32_t mvh_program_unbound_native(const mvh_program *program, const mvh_natives *natives, int32_t from);
/* Where `scripts` declare the native `name`: its script index, and the line and column of its
   name. Returns 1 when found, else 0 (and sets nothing). */
int32_t mvh_locate_native(const mvh_script *scripts, int32_t count, const char *name, int32_t *script,
                          uint32_t *line, uint32_t *column);
void mvh_natives_free(mvh_natives *natives);

/* ---- Run ---- */

/* Where the run's output goes: every text a printing native writes. */
typedef void (*mvh_output_fn)(void *userdata, const char *data, size_t length);

typedef struct mvh_run_options {
    size_t size;                /* sizeof(mvh_run_options) as the host was built: set it first */
    const char *entry;          /* the function to run; NULL: "main" */
    const mvh_value *arguments; /* for the entry's parameters, first first; NULL with count 0 */
    int32_t argument_count;
    uint64_t max_steps;         /* 0: the default, 100000000 (a step is one instruction) */
    uint32_t max_call_depth;    /* 0: the default, 10000 */
    uint64_t max_memory;        /* bytes the run may hold at once; 0: the default, 1 GiB */
    mvh_interrupt *interrupt;   /* polled every few thousand steps; NULL: none */
    mvh_output_fn output;       /* NULL: the output is discarded */
    void *output_userdata;
    /* The scripts the container was compiled from, when the host has them: frames then name
       their script and line. NULL with count 0: frames name functions and statements only. */
    const mvh_script *scripts;
    int32_t script_count;
} mvh_run_options;

/* One call that was running when the error arose, innermost first. */
typedef struct mvh_frame {
    const char *function;    /* "" outside functions */
    const char *statement;   /* the source statement; "" when the program has no listing */
    int32_t script;          /* index into mvh_run_options.scripts; -1 when not found */
    const char *script_name; /* "" when not found */
    uint32_t line;           /* from 1; 0 when not found */
} mvh_frame;

typedef struct mvh_runtime_error {
    const char *fault;     /* a stable name: "division-by-zero", "step-limit", "interrupted", ... */
    const char *message;   /* e.g. "division by zero" */
    const char *where;     /* "function f", "the initial value of global x", ...; "" before the run */
    const char *statement; /* as frames[0].statement */
    int32_t script;        /* as frames[0] */
    const char *script_name;
    uint32_t line;
    int32_t frame_count;
    const mvh_frame *frames;
    const char *rendered;  /* the error as morvane run prints it, line feeds included */
} mvh_runtime_error;

typedef struct mvh_run_result mvh_run_result;

/* Runs the code outside functions, then the entry function with the arguments. Returns MVH_OK,
   MVH_RUNTIME_ERROR, MVH_STOPPED (the interrupt was raised; the error's fault is
   "interrupted"), MVH_BAD_ARGUMENTS or MVH_OUT_OF_MEMORY. `natives` may be NULL (none bound).
   On the first three, *result receives a new run result; otherwise it is set to NULL. */
int32_t mvh_run(const mvh_program *program, const mvh_natives *natives, const mvh_run_options *options,
                mvh_run_result **result);
/* The entry's result (MVH_NOTHING after an error). */
const mvh_value *mvh_run_result_value(const mvh_run_result *result);
/* The error, or NULL after a run that ended well. */
const mvh_runtime_error *mvh_run_result_error(const mvh_run_result *result);
uint64_t mvh_run_result_steps(const mvh_run_result *result);
void mvh_run_result_free(mvh_run_result *result);

#ifdef __cplusplus
}
#endif

#endif
