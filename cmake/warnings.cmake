# Warning flags for the project's own sources. Generated scanners and parsers get
# morvane_generated_source() instead: their code is not ours to clean.
set(MORVANE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough)
# GCC 12 at -O3 reports overlapping copies inside std::string's operator+ that cannot happen
# (a known false positive of its -Wrestrict); later releases are quiet.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND MORVANE_WARNINGS -Wno-restrict)
endif()
if(MORVANE_WERROR)
  list(APPEND MORVANE_WARNINGS -Werror)
endif()

function(morvane_warnings target)
  target_compile_options(${target} PRIVATE ${MORVANE_WARNINGS})
endfunction()

function(morvane_generated_source)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS
      "-Wno-conversion;-Wno-sign-conversion;-Wno-sign-compare;-Wno-unused-function;-Wno-unused-parameter;-Wno-shadow;-Wno-pedantic;-Wno-implicit-fallthrough;-Wno-unused-but-set-variable")
endfunction()
