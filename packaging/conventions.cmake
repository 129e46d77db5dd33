# What a Debian tool brings besides its program, for the .deb only (it
# writes outside the prefix, as the autostart entry does): the clients on
# PATH as links in /usr/bin to the installed programs, their manual pages
# and the bridge's, made with help2man from each program's --help and
# --version, and bash completion for veltar2000-request.
#
# Included from packaging/CMakeLists.txt, where CMAKE_INSTALL_PREFIX is the
# program's directory.
set(veltar_path_programs veltar2000-request veltar2000-http veltar2000-service)

# The links are made in the build tree and installed as links: they point
# at the prefix, where the package puts the programs.
set(veltar_links ${CMAKE_CURRENT_BINARY_DIR}/usr-bin)
file(MAKE_DIRECTORY ${veltar_links})
foreach(program ${veltar_path_programs})
  if(TARGET ${program})
    file(CREATE_LINK ${CMAKE_INSTALL_PREFIX}/${program} ${veltar_links}/${program} SYMBOLIC)
    install(FILES ${veltar_links}/${program} DESTINATION /usr/bin COMPONENT autostart EXCLUDE_FROM_ALL)
  endif()
endforeach()

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/veltar2000-request.bash-completion
        DESTINATION /usr/share/bash-completion/completions RENAME veltar2000-request
        COMPONENT autostart EXCLUDE_FROM_ALL)

# The manual pages: without help2man (scripts/deps.sh installs it for the
# tests and the package) the build goes on without them.
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(STATUS "help2man not found: no manual pages")
  return()
endif()
set(veltar_man_names
  "veltar2000|point-of-sale bridge between a sales application and a Romanian fiscal printer"
  "veltar2000-request|send one request to the VELTAR2000 bridge and wait for its answer"
  "veltar2000-http|local HTTP/JSON service in front of the VELTAR2000 bridge"
  "veltar2000-service|the technician's operations on the fiscal printer of a till without a screen")
set(veltar_man_pages)
foreach(entry ${veltar_man_names})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 program)
  list(GET entry 1 summary)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
  # gzip -n: no name or time in the header, so the same page packs the same.
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            ${HELP2MAN} --no-info --section=1 --name=${summary} --output=${page} $<TARGET_FILE:${program}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${program}
    COMMENT "Manual page of ${program}"
    VERBATIM)
  list(APPEND veltar_man_pages ${page}.gz)
endforeach()
add_custom_target(manpages ALL DEPENDS ${veltar_man_pages})
install(FILES ${veltar_man_pages} DESTINATION /usr/share/man/man1 COMPONENT autostart EXCLUDE_FROM_ALL)
