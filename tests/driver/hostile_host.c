/* Test-only host in C: loads the library at run time, as a host that has no C++ of its own does
   (the C++ runtime then arrives with the library), and calls ext_symops in ways that end the
   call badly: under a limit on the process's address space, or from a thread that its callback
   ends. It reports on standard output what it saw and exits 0 when it got back from the call;
   everything the library prints goes to the streams it inherited.

       hostile_host LIBRARY limit SHAPE EXTRA_KIB
       hostile_host LIBRARY end-thread exit|cancel

   SHAPE is one-function (one long function that the parser's thread builds whole), functions
   (40,000 short ones: the parse and the assembler both on threads of their own) or long-text (a
   script of 16 MiB, assembled only in part). The limit is the address space in use before the
   call plus EXTRA_KIB. */
#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include "morvane.h"

static void (*entry)(int32_t, const char *const *, void *, int32_t, output_callback);

static uint8_t count_offer(void *userdata, const uint8_t *data, uint32_t length) {
    (void)data;
    (void)length;
    ++*(int *)userdata;
    return 1;
}

static char *append(char *text, size_t *length, size_t *room, const char *line) {
    size_t n = strlen(line);
    if (*length + n + 1 > *room) {
        *room = (*length + n + 1) * 2;
        text = realloc(text, *room);
        if (text == NULL)
            exit(3);
    }
    memcpy(text + *length, line, n + 1);
    *length += n;
    return text;
}

/* The call's scripts for SHAPE; returns how many and sets the mode. */
static int shape_scripts(const char *shape, const char *scripts[2], int32_t *mode) {
    char line[160];
    size_t length = 0, room = 0;
    char *text = NULL;
    *mode = 0;
    if (strcmp(shape, "one-function") == 0) {
        text = append(text, &length, &room, "function big takes integer x returns integer\n    local integer y = 0\n");
        for (int i = 0; i < 100000; ++i) {
            snprintf(line, sizeof line, "    set y = y + x * %d\n", i);
            text = append(text, &length, &room, line);
        }
        text = append(text, &length, &room, "    return y\nendfunction\n");
        /* Only the last, short script is assembled: the assembler's thread never starts. */
        scripts[0] = text;
        scripts[1] = "globals\nendglobals\n";
        *mode = 1;
        return 2;
    }
    if (strcmp(shape, "functions") == 0) {
        for (int i = 0; i < 40000; ++i) {
            snprintf(line, sizeof line,
                     "function f%d takes integer x returns integer\n    return x + %d\nendfunction\n", i, i);
            text = append(text, &length, &room, line);
        }
        scripts[0] = text;
        return 1;
    }
    if (strcmp(shape, "long-text") == 0) {
        text = append(text, &length, &room, "globals\n");
        while (length < (size_t)16 << 20)
            text = append(text, &length, &room, "    integer g = 1 // a comment to make the line long\n");
        text = append(text, &length, &room, "endglobals\n");
        scripts[0] = text;
        scripts[1] = "globals\nendglobals\n";
        *mode = 1;
        return 2;
    }
    exit(3);
}

static long address_space_kib(void) {
    FILE *f = fopen("/proc/self/statm", "r");
    long pages = 0;
    if (f == NULL || fscanf(f, "%ld", &pages) != 1)
        exit(3);
    fclose(f);
    return pages * 4;
}

static int call_under_limit(const char *shape, long extra_kib) {
    const char *scripts[2];
    int32_t mode;
    int count = shape_scripts(shape, scripts, &mode);
    rlim_t limit = (rlim_t)(address_space_kib() + extra_kib) * 1024;
    struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0)
        return 3;
    int offers = 0;
    entry(count, scripts, &offers, mode, count_offer);
    printf("returned, %d offer(s)\n", offers);
    return 0;
}

/* Ends the calling thread from inside the callback, one way or the other. */
static uint8_t end_thread(void *userdata, const uint8_t *data, uint32_t length) {
    (void)data;
    (void)length;
    if (strcmp((const char *)userdata, "cancel") == 0) {
        pthread_cancel(pthread_self());
        pthread_testcancel();
    }
    pthread_exit(NULL);
}

/* A script long enough that the call runs its own threads beside the host's. */
static char *long_script(void) {
    size_t length = 0, room = 0;
    char *text = NULL;
    char line[160];
    for (int i = 0; i < 3000; ++i) {
        snprintf(line, sizeof line, "function f%d takes integer x returns integer\n    return x * %d\nendfunction\n", i, i);
        text = append(text, &length, &room, line);
    }
    return text;
}

static char *script_text;

static void *call_and_end(void *how) {
    const char *scripts[1] = {script_text};
    entry(1, scripts, how, 0, end_thread);
    return "returned";
}

static void *call_and_return(void *unused) {
    (void)unused;
    const char *scripts[1] = {script_text};
    int offers = 0;
    entry(1, scripts, &offers, 0, count_offer);
    return offers == 1 ? "taken" : "not taken";
}

static int threads_of_process(void) {
    DIR *tasks = opendir("/proc/self/task");
    int count = 0;
    if (tasks == NULL)
        exit(3);
    for (struct dirent *e; (e = readdir(tasks)) != NULL;)
        count += e->d_name[0] != '.';
    closedir(tasks);
    return count;
}

static void *run_thread(void *(*body)(void *), void *argument) {
    pthread_t thread;
    void *result = NULL;
    if (pthread_create(&thread, NULL, body, argument) != 0 || pthread_join(thread, &result) != 0)
        exit(3);
    return result;
}

static int call_and_end_thread(char *how) {
    script_text = long_script();
    /* The first threads make what is made once per process (stdio's buffers, the unwinder's
       caches), and ended threads' stacks are kept for reuse with their thread-local blocks until
       a later thread takes them over; after some threads of either kind, each further thread
       leaves the bytes in use where they were. */
    const char *first = run_thread(call_and_return, NULL);
    for (int i = 0; i < 8; ++i) {
        run_thread(call_and_return, NULL);
        run_thread(call_and_end, how);
    }
    size_t in_use = mallinfo2().uordblks;
    void *ended = NULL;
    for (int i = 0; i < 8; ++i)
        ended = run_thread(call_and_end, how);
    long change = (long)mallinfo2().uordblks - (long)in_use;
    printf("first call %s; thread ended %s; bytes in use %s; %d thread(s); ", first,
           ended == PTHREAD_CANCELED ? "as cancelled" : ended == NULL ? "by pthread_exit" : (const char *)ended,
           change == 0 ? "as before" : "changed", threads_of_process());
    if (change != 0)
        printf("(%ld) ", change);
    printf("then %s\n", (const char *)call_and_return(NULL));
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 4)
        return 3;
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    *(void **)&entry = dlsym(library, "ext_symops");
    if (entry == NULL)
        return 3;
    setvbuf(stdout, NULL, _IONBF, 0);
    if (strcmp(argv[2], "limit") == 0 && argc == 5)
        return call_under_limit(argv[3], atol(argv[4]));
    if (strcmp(argv[2], "end-thread") == 0)
        return call_and_end_thread(argv[3]);
    return 3;
}
