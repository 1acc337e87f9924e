# Part of the installed VantorLibCpp package: the targets of libvantor, the C interface, of
# whichever kinds are installed beside this file.
include("${CMAKE_CURRENT_LIST_DIR}/VantorLibCppC-shared.cmake" OPTIONAL)
include("${CMAKE_CURRENT_LIST_DIR}/VantorLibCppC-static.cmake" OPTIONAL)
if(NOT TARGET VantorLibCpp::vantor AND TARGET VantorLibCpp::vantor_static)
  add_library(VantorLibCpp::vantor INTERFACE IMPORTED)
  set_target_properties(VantorLibCpp::vantor PROPERTIES
    INTERFACE_LINK_LIBRARIES VantorLibCpp::vantor_static)
endif()
