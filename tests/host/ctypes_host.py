"""A Python host of libmorvane-host through the standard library's ctypes, as a scripted build
tool would embed it: compile two scripts and read the diagnostics of a faulty one, then run a
program whose native is a Python function, with arguments, a string result, a native that
fails and a runtime error with its frames. Usage: ctypes_host.py LIBRARY"""
import ctypes
import sys
import unittest

LIBRARY = None

MVH_OK, MVH_COMPILE_ERRORS, MVH_BAD_ARGUMENTS, MVH_RUNTIME_ERROR = 0, 1, 3, 7
MVH_INTEGER, MVH_REAL, MVH_STRING, MVH_NOTHING = 3, 4, 5, 0


class Script(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("text", ctypes.c_char_p), ("length", ctypes.c_size_t)]


class Position(ctypes.Structure):
    _fields_ = [("line", ctypes.c_uint32), ("column", ctypes.c_uint32)]


class Span(ctypes.Structure):
    _fields_ = [("first", Position), ("last", Position)]


class Diagnostic(ctypes.Structure):
    _fields_ = [("severity", ctypes.c_int32), ("code", ctypes.c_int32), ("code_name", ctypes.c_char_p),
                ("script", ctypes.c_int32), ("script_name", ctypes.c_char_p), ("span", Span),
                ("text", ctypes.c_char_p), ("rendered", ctypes.c_char_p),
                ("continuation_count", ctypes.c_int32), ("continuation", ctypes.POINTER(ctypes.c_char_p)),
                ("has_related", ctypes.c_int32), ("related_script", ctypes.c_int32), ("related_span", Span),
                ("related_text", ctypes.c_char_p)]


class Value(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int32), ("integer", ctypes.c_int32), ("real", ctypes.c_float),
                ("boolean", ctypes.c_int32), ("handle", ctypes.c_uint32), ("text", ctypes.c_void_p),
                ("length", ctypes.c_size_t)]


class CompileOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("mode", ctypes.c_int32),
                ("warnings", ctypes.POINTER(ctypes.c_char_p)), ("warning_count", ctypes.c_int32),
                ("on_diagnostic", ctypes.c_void_p), ("userdata", ctypes.c_void_p), ("interrupt", ctypes.c_void_p),
                ("system_scripts", ctypes.c_int32)]


OutputFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(ctypes.c_char), ctypes.c_size_t)
NativeFn = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(Value),
                            ctypes.c_int32, ctypes.POINTER(Value))


class RunOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("entry", ctypes.c_char_p), ("arguments", ctypes.POINTER(Value)),
                ("argument_count", ctypes.c_int32), ("max_steps", ctypes.c_uint64),
                ("max_call_depth", ctypes.c_uint32), ("max_memory", ctypes.c_uint64),
                ("interrupt", ctypes.c_void_p), ("output", OutputFn), ("output_userdata", ctypes.c_void_p),
                ("scripts", ctypes.POINTER(Script)), ("script_count", ctypes.c_int32)]


class Frame(ctypes.Structure):
    _fields_ = [("function", ctypes.c_char_p), ("statement", ctypes.c_char_p), ("script", ctypes.c_int32),
                ("script_name", ctypes.c_char_p), ("line", ctypes.c_uint32)]


class RuntimeError_(ctypes.Structure):
    _fields_ = [("fault", ctypes.c_char_p), ("message", ctypes.c_char_p), ("where", ctypes.c_char_p),
                ("statement", ctypes.c_char_p), ("script", ctypes.c_int32), ("script_name", ctypes.c_char_p),
                ("line", ctypes.c_uint32), ("frame_count", ctypes.c_int32), ("frames", ctypes.POINTER(Frame)),
                ("rendered", ctypes.c_char_p)]


def load_library(path):
    lib = ctypes.CDLL(path)
    p = ctypes.c_void_p
    signatures = {
        "mvh_compile": (ctypes.c_int32, [ctypes.POINTER(Script), ctypes.c_int32, ctypes.POINTER(CompileOptions),
                                         ctypes.POINTER(p)]),
        "mvh_compile_result_reason": (ctypes.c_char_p, [p]),
        "mvh_compile_result_container": (ctypes.POINTER(ctypes.c_uint8), [p, ctypes.POINTER(ctypes.c_size_t)]),
        "mvh_compile_result_diagnostic_count": (ctypes.c_int32, [p]),
        "mvh_compile_result_diagnostic": (ctypes.POINTER(Diagnostic), [p, ctypes.c_int32]),
        "mvh_compile_result_free": (None, [p]),
        "mvh_load": (ctypes.c_int32, [p, ctypes.c_size_t, ctypes.POINTER(p), ctypes.c_char_p, ctypes.c_size_t]),
        "mvh_program_free": (None, [p]),
        "mvh_natives_create": (ctypes.c_int32, [ctypes.c_int32, ctypes.POINTER(p)]),
        "mvh_natives_bind": (ctypes.c_int32, [p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32), ctypes.c_int32,
                                              ctypes.c_int32, NativeFn, p]),
        "mvh_natives_free": (None, [p]),
        "mvh_native_fail": (None, [p, ctypes.c_char_p]),
        "mvh_run": (ctypes.c_int32, [p, p, ctypes.POINTER(RunOptions), ctypes.POINTER(p)]),
        "mvh_run_result_value": (ctypes.POINTER(Value), [p]),
        "mvh_run_result_error": (ctypes.POINTER(RuntimeError_), [p]),
        "mvh_run_result_free": (None, [p]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


def scripts_of(*named_texts):
    array = (Script * len(named_texts))()
    for i, (name, text) in enumerate(named_texts):
        data = text.encode()
        array[i] = Script(name.encode(), data, len(data))
    return array


def compile_scripts(lib, scripts, options=None):
    result = ctypes.c_void_p()
    status = lib.mvh_compile(scripts, len(scripts), options, ctypes.byref(result))
    return status, result


def diagnostics_of(lib, result):
    found = []
    for i in range(lib.mvh_compile_result_diagnostic_count(result)):
        d = lib.mvh_compile_result_diagnostic(result, i).contents
        found.append((d.code_name.decode(), d.script, d.script_name.decode(), d.span.first.line,
                      d.span.first.column, d.text.decode(),
                      [d.continuation[k].decode() for k in range(d.continuation_count)]))
    return found


NATIVES = "native describe takes integer n, real r returns string\n" \
          "native print_string takes string value returns nothing\n"
PROGRAM = "function show takes integer n returns string\n" \
          "    local string text = describe(n, 1.5)\n" \
          "    call print_string(text)\n" \
          "    return text\n" \
          "endfunction\n" \
          "function main takes integer n returns string\n" \
          "    return show(n)\n" \
          "endfunction\n"


class ctypes_host(unittest.TestCase):
    def setUp(self):
        self.lib = load_library(LIBRARY)

    def test_compile_errors_come_back_as_values(self):
        scripts = scripts_of(("natives.mv", NATIVES),
                             ("faulty.mv", "function main takes nothing returns nothing\n"
                                           "    call print_string(3)\n"
                                           "endfunction\n"))
        status, result = compile_scripts(self.lib, scripts)
        self.assertEqual(status, MVH_COMPILE_ERRORS)
        length = ctypes.c_size_t(99)
        self.assertFalse(self.lib.mvh_compile_result_container(result, ctypes.byref(length)))
        self.assertEqual(length.value, 0)
        self.assertEqual(diagnostics_of(self.lib, result),
                         [("wrong-argument-types", 1, "faulty.mv", 2, 10,
                           "calling print_string with the wrong types passed in",
                           ["received integer", "expected string"])])
        self.lib.mvh_compile_result_free(result)

    def test_an_assembler_failure_keeps_the_container_without_its_image(self):
        # Reading a whole array as a value compiles, but the assembler rejects the line it gives.
        scripts = scripts_of(("array.mv", "function first takes nothing returns integer\n"
                                          "    local integer array values\n"
                                          "    local integer copy = values\n"
                                          "    return copy\n"
                                          "endfunction\n"))
        status, result = compile_scripts(self.lib, scripts)
        self.assertEqual(status, 2)  # MVH_ASSEMBLER_FAILED
        length = ctypes.c_size_t()
        container = self.lib.mvh_compile_result_container(result, ctypes.byref(length))
        self.assertGreater(length.value, 8)
        self.assertEqual(ctypes.string_at(container, 8), b"1oaf\0\0\0\0")  # an image length of 0
        found = diagnostics_of(self.lib, result)
        self.assertEqual([(code, script) for code, script, *_ in found],
                         [("syntax-error", -1), ("assembly-rejected", -1)])
        program = ctypes.c_void_p()
        reason = ctypes.create_string_buffer(128)
        self.assertEqual(self.lib.mvh_load(ctypes.cast(container, ctypes.c_void_p), length.value,
                                           ctypes.byref(program), reason, 128), 6)  # MVH_INVALID_IMAGE
        self.assertFalse(program)
        self.lib.mvh_compile_result_free(result)

    def test_warnings_come_by_name_and_spare_the_hosts_scripts(self):
        mistake = "function f takes nothing returns nothing\n    local integer k = \"12\"\nendfunction\n"
        wanted = (ctypes.c_char_p * 1)(b"all")
        for system, expected in ((0, [(0, b"assignment-type"), (0, b"unused-local")]), (1, [])):
            options = CompileOptions(ctypes.sizeof(CompileOptions), 0, wanted, 1, None, None, None, system)
            status, result = compile_scripts(self.lib, scripts_of(("a.mv", mistake)), ctypes.byref(options))
            self.assertEqual(status, MVH_OK)
            seen = []
            for i in range(self.lib.mvh_compile_result_diagnostic_count(result)):
                d = self.lib.mvh_compile_result_diagnostic(result, i).contents
                self.assertEqual(d.severity, 1)  # MVH_WARNING
                seen.append((d.script, d.code_name))
            self.assertEqual(sorted(seen), expected)
            self.lib.mvh_compile_result_free(result)
        wanted = (ctypes.c_char_p * 1)(b"unheard-of")
        options = CompileOptions(ctypes.sizeof(CompileOptions), 0, wanted, 1, None, None, None, 0)
        status, result = compile_scripts(self.lib, scripts_of(("a.mv", mistake)), ctypes.byref(options))
        self.assertEqual(status, MVH_BAD_ARGUMENTS)
        self.assertEqual(self.lib.mvh_compile_result_reason(result), b"no warning is named 'unheard-of'")
        self.lib.mvh_compile_result_free(result)

    def test_runs_with_a_native_written_in_python(self):
        scripts = scripts_of(("natives.mv", NATIVES), ("program.mv", PROGRAM))
        status, compiled = compile_scripts(self.lib, scripts)
        self.assertEqual(status, MVH_OK)
        length = ctypes.c_size_t()
        container = self.lib.mvh_compile_result_container(compiled, ctypes.byref(length))
        program = ctypes.c_void_p()
        reason = ctypes.create_string_buffer(128)
        self.assertEqual(self.lib.mvh_load(ctypes.cast(container, ctypes.c_void_p), length.value,
                                           ctypes.byref(program), reason, 128), MVH_OK)
        self.lib.mvh_compile_result_free(compiled)

        seen = []
        keep = []  # the result texts stay alive until the library has copied them

        def describe(userdata, call, arguments, count, result):
            n, r = arguments[0].integer, arguments[1].real
            seen.append((count, arguments[0].type, n, arguments[1].type, r))
            if n < 0:
                self.lib.mvh_native_fail(call, b"negative: " + str(n).encode())
                return 1
            text = ctypes.create_string_buffer(("%d times %.1f" % (n, r)).encode())
            keep.append(text)
            result.contents.type = MVH_STRING
            result.contents.text = ctypes.cast(text, ctypes.c_void_p)
            result.contents.length = len(text.value)
            return 0

        native = NativeFn(describe)
        natives = ctypes.c_void_p()
        self.assertEqual(self.lib.mvh_natives_create(1, ctypes.byref(natives)), MVH_OK)
        types = (ctypes.c_int32 * 2)(MVH_INTEGER, MVH_REAL)
        self.assertEqual(self.lib.mvh_natives_bind(natives, b"describe", types, 2, MVH_STRING, native, None), MVH_OK)

        printed = []
        output = OutputFn(lambda userdata, data, length: printed.append(ctypes.string_at(data, length)))
        argument = Value(MVH_INTEGER, 4)
        options = RunOptions(ctypes.sizeof(RunOptions), b"main", ctypes.pointer(argument), 1, 0, 0, 0, None,
                             output, None, scripts, len(scripts))
        ran = ctypes.c_void_p()
        self.assertEqual(self.lib.mvh_run(program, natives, ctypes.byref(options), ctypes.byref(ran)), MVH_OK)
        value = self.lib.mvh_run_result_value(ran).contents
        self.assertEqual(value.type, MVH_STRING)
        self.assertEqual(ctypes.string_at(value.text, value.length), b"4 times 1.5")
        self.assertEqual(printed, [b"4 times 1.5\n"])
        self.assertEqual(seen, [(2, MVH_INTEGER, 4, MVH_REAL, 1.5)])
        self.assertFalse(self.lib.mvh_run_result_error(ran))
        self.lib.mvh_run_result_free(ran)

        # The Python native fails: the error names it, and each frame has its script and line.
        argument.integer = -2
        self.assertEqual(self.lib.mvh_run(program, natives, ctypes.byref(options), ctypes.byref(ran)),
                         MVH_RUNTIME_ERROR)
        error = self.lib.mvh_run_result_error(ran).contents
        self.assertEqual(error.fault, b"native-failed")
        self.assertEqual(error.message, b"native describe: negative: -2")
        frames = [(error.frames[i].function, error.frames[i].script_name, error.frames[i].line)
                  for i in range(error.frame_count)]
        self.assertEqual(frames, [(b"show", b"program.mv", 2), (b"main", b"program.mv", 7)])
        self.assertEqual(error.rendered, b"runtime error in function show: native describe: negative: -2\n"
                                         b"  at: local string text = describe(n,1.5)\n"
                                         b"  at program.mv:2 in function show\n"
                                         b"  at program.mv:7 in function main\n")
        self.lib.mvh_run_result_free(ran)
        self.lib.mvh_natives_free(natives)
        self.lib.mvh_program_free(program)


if __name__ == "__main__":
    LIBRARY = sys.argv.pop(1)
    unittest.main(verbosity=1)
