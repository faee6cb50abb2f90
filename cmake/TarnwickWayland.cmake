# Client code for Wayland protocols, generated at build time from the XML
# kept beside the code that speaks them (Debian ships no package of the wlr
# protocols' XML; ours come from Debian's wlroots source package).
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(TARNWICK_WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_get_variable(TARNWICK_WAYLAND_PROTOCOLS wayland-protocols pkgdatadir)
if(NOT TARNWICK_WAYLAND_SCANNER)
  message(FATAL_ERROR "wayland-scanner not found (Debian: libwayland-bin)")
endif()
if(NOT TARNWICK_WAYLAND_PROTOCOLS)
  message(FATAL_ERROR "wayland-protocols not found (Debian: wayland-protocols)")
endif()

# tarnwick_wayland_protocol(<target> <xml>): adds <name>-client.h (in the
# target's binary include folder) and <name>.c to target, <name> being the XML's
# file name without .xml.
function(tarnwick_wayland_protocol target xml)
  get_filename_component(name ${xml} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(
    OUTPUT ${dir}/${name}-client.h
    COMMAND ${TARNWICK_WAYLAND_SCANNER} client-header ${xml} ${dir}/${name}-client.h
    DEPENDS ${xml} VERBATIM)
  add_custom_command(
    OUTPUT ${dir}/${name}.c
    COMMAND ${TARNWICK_WAYLAND_SCANNER} private-code ${xml} ${dir}/${name}.c
    DEPENDS ${xml} VERBATIM)
  target_sources(${target} PRIVATE ${dir}/${name}-client.h ${dir}/${name}.c)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
