# What `cmake --install` puts in place: the shared library (libmorvane.so.MAJOR.MINOR.PATCH with
# its SONAME libmorvane.so.MAJOR and the libmorvane.so link), the public header, the morvane
# tool, a CMake package (find_package(morvane) gives the imported target morvane::morvane) and
# a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/morvane)

install(TARGETS morvane EXPORT morvane-targets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/morvane.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS morvane_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT morvane-targets NAMESPACE morvane:: DESTINATION ${MORVANE_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/morvane-config.cmake.in
                              ${PROJECT_BINARY_DIR}/morvane-config.cmake
                              INSTALL_DESTINATION ${MORVANE_CMAKE_DIR})
# Hosts built against 1.x work with any later 1.x: the SONAME changes with the major version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/morvane-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/morvane-config.cmake ${PROJECT_BINARY_DIR}/morvane-config-version.cmake
        DESTINATION ${MORVANE_CMAKE_DIR})

# The prefix is written relative to the pkg-config file's own folder, so the file stays right
# wherever the tree is installed (cmake --install --prefix).
file(RELATIVE_PATH MORVANE_PC_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" MORVANE_PC_PREFIX "${MORVANE_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/morvane.pc.in ${PROJECT_BINARY_DIR}/morvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/morvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The host library beside it: libmorvane-host.so.MAJOR.MINOR.PATCH (SONAME libmorvane-host.so.MAJOR),
# include/morvane_host.h, the CMake package morvane-host (find_package(morvane-host) gives the
# imported target morvane::host) and morvane-host.pc.
set(MORVANE_HOST_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/morvane-host)
install(TARGETS morvane_host EXPORT morvane-host-targets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/morvane_host.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT morvane-host-targets NAMESPACE morvane:: DESTINATION ${MORVANE_HOST_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/morvane-host-config.cmake.in
                              ${PROJECT_BINARY_DIR}/morvane-host-config.cmake
                              INSTALL_DESTINATION ${MORVANE_HOST_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/morvane-host-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/morvane-host-config.cmake ${PROJECT_BINARY_DIR}/morvane-host-config-version.cmake
        DESTINATION ${MORVANE_HOST_CMAKE_DIR})
configure_file(${PROJECT_SOURCE_DIR}/cmake/morvane-host.pc.in ${PROJECT_BINARY_DIR}/morvane-host.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/morvane-host.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
