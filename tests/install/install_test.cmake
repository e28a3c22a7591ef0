# Installs the build tree into a fresh prefix under WORK_DIR, checks the installed layout, then
# builds and runs the host project against the installed package twice: through
# find_package(morvane) and through the flags of morvane.pc. Run with cmake -P; the calling
# test passes BUILD_DIR, HOST_DIR, WORK_DIR, LIBDIR, VERSION, GENERATOR, MAKE_PROGRAM,
# C_COMPILER, OBJDUMP and SANITIZE (empty for a plain build).
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}\nexited with ${status}\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_output expected)
  if(NOT run_output STREQUAL expected)
    message(FATAL_ERROR "expected output:\n${expected}got:\n${run_output}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

string(REGEX MATCH "^[0-9]+" major "${VERSION}")
set(lib ${prefix}/${LIBDIR})
foreach(file ${lib}/libmorvane.so.${VERSION} include/morvane.h bin/morvane lib_cmake lib_pc)
  if(file STREQUAL "lib_cmake")
    set(file ${lib}/cmake/morvane/morvane-config.cmake)
  elseif(file STREQUAL "lib_pc")
    set(file ${lib}/pkgconfig/morvane.pc)
  elseif(NOT IS_ABSOLUTE ${file})
    set(file ${prefix}/${file})
  endif()
  if(NOT EXISTS ${file} OR IS_SYMLINK ${file})
    message(FATAL_ERROR "not installed as a file: ${file}")
  endif()
endforeach()
# The links: libmorvane.so -> libmorvane.so.MAJOR -> libmorvane.so.MAJOR.MINOR.PATCH.
foreach(link_and_target "libmorvane.so;libmorvane.so.${major}" "libmorvane.so.${major};libmorvane.so.${VERSION}")
  list(GET link_and_target 0 link)
  list(GET link_and_target 1 target)
  file(READ_SYMLINK ${lib}/${link} points_to)
  if(NOT points_to STREQUAL target)
    message(FATAL_ERROR "${link} points to '${points_to}', not ${target}")
  endif()
endforeach()
run(${OBJDUMP} -p ${lib}/libmorvane.so.${VERSION})
if(NOT run_output MATCHES "SONAME +libmorvane\\.so\\.${major}\n")
  message(FATAL_ERROR "libmorvane.so.${VERSION} does not carry the SONAME libmorvane.so.${major}")
endif()

run(${prefix}/bin/morvane --version)
expect_output("morvane ${VERSION}\n")

set(sanitize_flags "")
if(SANITIZE)
  set(sanitize_flags "-fsanitize=${SANITIZE}")
endif()
set(host_says "host: morvane ${VERSION} gave a container of ")

# Through the CMake package.
run(${CMAKE_COMMAND} -S ${HOST_DIR} -B ${WORK_DIR}/host-build -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_C_FLAGS=${sanitize_flags} -DCMAKE_PREFIX_PATH=${prefix}
    -DMORVANE_PREFIX=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host-build)
run(${WORK_DIR}/host-build/host)
if(NOT run_output MATCHES "^${host_says}[0-9]+ bytes\n$")
  message(FATAL_ERROR "host through find_package said: ${run_output}")
endif()

# Through morvane.pc, read the way pkg-config reads it: variables first, then Cflags and Libs
# with ${...} expanded.
file(STRINGS ${lib}/pkgconfig/morvane.pc pc_lines)
set(pc_pcfiledir ${lib}/pkgconfig)
foreach(line IN LISTS pc_lines)
  if(line MATCHES "^([a-z]+)=(.*)$")
    set(name ${CMAKE_MATCH_1})
    set(value ${CMAKE_MATCH_2})
  elseif(line MATCHES "^(Cflags|Libs): (.*)$")
    set(name ${CMAKE_MATCH_1})
    set(value ${CMAKE_MATCH_2})
  else()
    continue()
  endif()
  while(value MATCHES "\\\${([a-z]+)}")
    string(REPLACE "\${${CMAKE_MATCH_1}}" "${pc_${CMAKE_MATCH_1}}" value "${value}")
  endwhile()
  set(pc_${name} "${value}")
endforeach()
separate_arguments(cflags UNIX_COMMAND "${pc_Cflags}")
separate_arguments(libs UNIX_COMMAND "${pc_Libs}")
run(${C_COMPILER} ${sanitize_flags} ${cflags} ${HOST_DIR}/host.c -o ${WORK_DIR}/host-pc ${libs}
    -Wl,-rpath,${pc_libdir})
run(${WORK_DIR}/host-pc)
if(NOT run_output MATCHES "^${host_says}[0-9]+ bytes\n$")
  message(FATAL_ERROR "host through morvane.pc said: ${run_output}")
endif()
