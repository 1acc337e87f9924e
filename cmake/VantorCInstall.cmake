# Install rules of libvantor, the C interface: the library, <vantor.h>, its target in the
# VantorLibCpp CMake package (joining the export set of this kind, ${vantor_export_set}, so a shared
# and a static build install side by side: VantorLibCpp::vantor_shared, VantorLibCpp::vantor_static,
# and VantorLibCpp::vantor chosen as VantorLibCpp::VantorLibCpp is, by VantorLibCppC.cmake) and the
# pkg-config file vantor.pc, the same file from either kind.
install(TARGETS vantor
  EXPORT ${vantor_export_set}
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/include/vantor.h" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/cmake/VantorLibCppC.cmake" DESTINATION "${vantor_cmake_dir}")

# vantor.pc: in the folder and with the locations vantorlibcpp.pc has (VantorInstall.cmake,
# included before this file): relocatable where the folders are relative, as written where they
# are absolute.
list(TRANSFORM VANTOR_C_RUNTIME_LIBS PREPEND "-l" OUTPUT_VARIABLE vantor_c_pc_libs_private)
string(JOIN " " vantor_c_pc_libs_private ${vantor_c_pc_libs_private})
get_target_property(VANTOR_C_VERSION vantor VERSION)
configure_file("${PROJECT_SOURCE_DIR}/cmake/vantor.pc.in" "${PROJECT_BINARY_DIR}/vantor.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/vantor.pc" DESTINATION "${vantor_pc_dir}")
# vantor-static.pc: the archive by name, for a host that must link it where both kinds are installed.
if(NOT BUILD_SHARED_LIBS)
  configure_file("${PROJECT_SOURCE_DIR}/cmake/vantor-static.pc.in"
                 "${PROJECT_BINARY_DIR}/vantor-static.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/vantor-static.pc" DESTINATION "${vantor_pc_dir}")
endif()
