/* morvane: a compiler for a small statically typed script language, as a shared library.

   A host calls ext_symops with the texts of one or more scripts. They are compiled in order
   against one symbol table (a later script sees what an earlier one declares), assembled into
   a bytecode image, and handed to the host's callback as one output container:

       "1oaf" | u32 image length L | L bytes of image | statement table | symbol section

   (all numbers little-endian, no padding). Diagnostics go to the process's standard output and
   standard error; a syntax or compile error ends the call without calling the callback.

   Contract of the callback:
   - it returns one byte: 0 means "not taken, offer it again"; any other value means "taken"
     (the library tests the byte against 0, so returning 2 is as good as 1);
   - every offer passes the same userdata, pointer and length; the bytes are valid only while
     the callback runs, so a host that keeps them copies them;
   - an image length of 0 means that the assembler rejected the assembly text (its message has
     been printed); a real image is at least 40 bytes.

   Each call builds everything it needs and releases it before returning; calls share no state,
   so a host may call ext_symops from several threads at once, and again from inside its
   callback. A script of 64 KiB or more is parsed, and the assembly text assembled, on up to two
   threads that the call starts beside the caller's and joins before it returns; the callback
   runs, and every diagnostic is printed, on the caller's thread.

   However a call ends, the host's process goes on: running out of memory, on any of the call's
   threads, ends the call without the callback, and a callback may end its own thread
   (pthread_exit, or a cancellation acted on inside it), everything of the call having been
   released and its threads joined by then. */
#ifndef MORVANE_H
#define MORVANE_H

#include <stdint.h>

#define MORVANE_VERSION_MAJOR 1
#define MORVANE_VERSION_MINOR 0
#define MORVANE_VERSION_PATCH 0
#define MORVANE_VERSION "1.0.0"

/* The calling convention is cdecl: arguments on the stack, removed by the caller. On x86-32 it
   is spelled out; elsewhere it is the platform's only C convention. */
#if defined(__i386__)
#define MORVANE_CDECL __attribute__((cdecl))
#elif defined(_M_IX86)
#define MORVANE_CDECL __cdecl
#else
#define MORVANE_CDECL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t(MORVANE_CDECL *output_callback)(void *userdata, const uint8_t *data, uint32_t length);

/* Compiles `count` NUL-terminated script texts. Returns at once, printing nothing and calling
   nothing, when `callback` is null or `count` is 0; a negative `count` compiles no script and
   delivers the container of an empty program. With `mode` 1 only the last script's assembly
   text is assembled (its symbols and listings still come from all scripts); any other value
   assembles all scripts in order. Scripts after the first faulty one are not read. */
void MORVANE_CDECL ext_symops(int32_t count, const char *const *scripts, void *userdata, int32_t mode,
                              output_callback callback);

#ifdef __cplusplus
}
#endif

#endif
