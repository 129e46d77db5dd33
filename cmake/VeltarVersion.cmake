# VELTAR_VERSION, "major.minor.revision": the bridge's version (the about box
# shows it), which every program of the project prints with --version and
# the package carries.
if(NOT DEFINED VELTAR_VERSION)
  file(STRINGS ${PROJECT_SOURCE_DIR}/bridge/shell/startup.h veltar_version_lines
       REGEX "kVersion(Major|Minor|Revision) = [0-9]+;")
  set(veltar_version_parts)
  foreach(part Major Minor Revision)
    foreach(line IN LISTS veltar_version_lines)
      if(line MATCHES "kVersion${part} = ([0-9]+);")
        list(APPEND veltar_version_parts ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  list(LENGTH veltar_version_parts veltar_version_count)
  if(NOT veltar_version_count EQUAL 3)
    message(FATAL_ERROR "no version (kVersionMajor/Minor/Revision) in bridge/shell/startup.h")
  endif()
  list(JOIN veltar_version_parts "." VELTAR_VERSION)
endif()
