# Wayland protocols spoken on the application's own connections: each XML
# becomes a client header and its interface code in one static library,
# `velka_wayland_protocols`, whose include folder holds the headers as
# "<NAME>-client-protocol.h".
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(VELKA_WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_get_variable(VELKA_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_package(PlasmaWaylandProtocols REQUIRED)

set(VELKA_WAYLAND_PROTOCOLS_OUT ${CMAKE_BINARY_DIR}/generated/wayland)
file(MAKE_DIRECTORY ${VELKA_WAYLAND_PROTOCOLS_OUT})
add_library(velka_wayland_protocols STATIC)
target_include_directories(velka_wayland_protocols SYSTEM PUBLIC ${VELKA_WAYLAND_PROTOCOLS_OUT})
target_link_libraries(velka_wayland_protocols PUBLIC PkgConfig::WAYLAND)

# velka_wayland_protocol(NAME XML): adds the protocol in XML under NAME.
function(velka_wayland_protocol name xml)
  set(header ${VELKA_WAYLAND_PROTOCOLS_OUT}/${name}-client-protocol.h)
  set(code ${VELKA_WAYLAND_PROTOCOLS_OUT}/${name}-protocol.c)
  add_custom_command(OUTPUT ${header}
    COMMAND ${VELKA_WAYLAND_SCANNER} client-header ${xml} ${header}
    DEPENDS ${xml} VERBATIM)
  add_custom_command(OUTPUT ${code}
    COMMAND ${VELKA_WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml} VERBATIM)
  target_sources(velka_wayland_protocols PRIVATE ${header} ${code})
endfunction()
# Each generated file has file-scope tables of the same names.
set_target_properties(velka_wayland_protocols PROPERTIES UNITY_BUILD OFF)
