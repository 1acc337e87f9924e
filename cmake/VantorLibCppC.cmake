# Part of the installed VantorLibCpp package, included by its configuration file once the targets
# of every installed kind are loaded: VantorLibCpp::vantor, the C interface, is the shared libvantor
# where it is installed, else the static one; the static one also where the host sets
# VantorLibCpp_USE_STATIC_LIBS, as for VantorLibCpp::VantorLibCpp.
if(NOT TARGET VantorLibCpp::vantor)
  set(vantor_c_kind shared)
  if(VantorLibCpp_USE_STATIC_LIBS OR NOT TARGET VantorLibCpp::vantor_shared)
    set(vantor_c_kind static)
  endif()
  if(TARGET VantorLibCpp::vantor_${vantor_c_kind})
    add_library(VantorLibCpp::vantor INTERFACE IMPORTED)
    set_target_properties(VantorLibCpp::vantor PROPERTIES
      INTERFACE_LINK_LIBRARIES VantorLibCpp::vantor_${vantor_c_kind})
  endif()
  unset(vantor_c_kind)
endif()
