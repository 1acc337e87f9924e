# Install rules: the library, its public headers (the generated ones too, never a private one), the
# CMake package with one targets file per kind of library, and a pkg-config file.
#
# A shared and a static build install into one prefix side by side: everything they share (headers,
# package and version files, pkg-config file, documents) is the same file from either, and each
# kind has its own targets file, VantorLibCpp-<kind>-targets.cmake, of the export set named in
# vantor_export_set. Another library of this project joins the package by installing its target
# with EXPORT ${vantor_export_set}.
include(CMakePackageConfigHelpers)

set(vantor_cmake_dir "${CMAKE_INSTALL_LIBDIR}/cmake/VantorLibCpp")
set(vantor_export_set "VantorLibCpp-${vantor_kind}-targets")

install(TARGETS VantorLibCpp
  EXPORT ${vantor_export_set}
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/VantorLibCpp"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
        FILES_MATCHING PATTERN "*.h")
install(FILES "${PROJECT_BINARY_DIR}/include/VantorLibCpp/version.h"
              "${PROJECT_BINARY_DIR}/include/VantorLibCpp/export.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/VantorLibCpp")

install(EXPORT ${vantor_export_set}
  NAMESPACE VantorLibCpp::
  FILE ${vantor_export_set}.cmake
  DESTINATION "${vantor_cmake_dir}")
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/VantorLibCppConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/VantorLibCppConfig.cmake"
  INSTALL_DESTINATION "${vantor_cmake_dir}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/VantorLibCppConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/VantorLibCppConfig.cmake"
              "${PROJECT_BINARY_DIR}/VantorLibCppConfigVersion.cmake"
        DESTINATION "${vantor_cmake_dir}")

install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# pkg-config. With relative install folders the prefix is found relative to the .pc file, so the
# package can be installed with any --prefix and moved; a folder given as an absolute path (as
# distributions give CMAKE_INSTALL_LIBDIR=/usr/lib64) is written as it is.
set(vantor_pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(vantor_pc_prefix "${CMAKE_INSTALL_PREFIX}")
  set(vantor_pc_libdir "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH vantor_pc_to_prefix "/root/${vantor_pc_dir}" "/root")
  string(REGEX REPLACE "/$" "" vantor_pc_to_prefix "${vantor_pc_to_prefix}")
  set(vantor_pc_prefix "\${pcfiledir}/${vantor_pc_to_prefix}")
  set(vantor_pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(vantor_pc_includedir "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(vantor_pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file("${PROJECT_SOURCE_DIR}/cmake/vantorlibcpp.pc.in"
               "${PROJECT_BINARY_DIR}/vantorlibcpp.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/vantorlibcpp.pc" DESTINATION "${vantor_pc_dir}")
# A static build adds vantorlibcpp-static.pc, whose Libs name the archive: with both kinds in one
# prefix, -lVantorLibCpp (and so pkg-config --static vantorlibcpp) links the shared library.
if(NOT BUILD_SHARED_LIBS)
  configure_file("${PROJECT_SOURCE_DIR}/cmake/vantorlibcpp-static.pc.in"
                 "${PROJECT_BINARY_DIR}/vantorlibcpp-static.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/vantorlibcpp-static.pc" DESTINATION "${vantor_pc_dir}")
endif()
