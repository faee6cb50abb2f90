# The Windows installer (NSIS) and the portable zip, from the built program:
#   cmake --build <dir> --target tarnwick_installer tarnwick_portable
find_program(TARNWICK_MAKENSIS makensis)
find_program(TARNWICK_ZIP zip)
if(NOT TARNWICK_MAKENSIS OR NOT TARNWICK_ZIP)
  message(FATAL_ERROR "makensis and zip not found (Debian: nsis, zip)")
endif()

set(TARNWICK_INSTALLER ${PROJECT_BINARY_DIR}/tarnwick-${PROJECT_VERSION}-setup.exe)
set(TARNWICK_PORTABLE ${PROJECT_BINARY_DIR}/tarnwick-${PROJECT_VERSION}-portable.zip)
set(TARNWICK_ICO ${PROJECT_SOURCE_DIR}/cap.ico)
set(TARNWICK_EXE "$<TARGET_FILE:tarnwick>")
configure_file(${PROJECT_SOURCE_DIR}/program/data/windows/tarnwick.nsi.in ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.nsi.in @ONLY)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.nsi INPUT ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.nsi.in)

add_custom_command(
  OUTPUT ${TARNWICK_INSTALLER}
  COMMAND ${TARNWICK_MAKENSIS} -V2 -NOCD ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.nsi
  DEPENDS tarnwick ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.nsi ${TARNWICK_ICO}
  COMMENT "Windows installer ${TARNWICK_INSTALLER}")
add_custom_target(tarnwick_installer DEPENDS ${TARNWICK_INSTALLER})

# The program and its icon in one folder, to run from anywhere.
set(portable_dir ${CMAKE_CURRENT_BINARY_DIR}/portable/Tarnwick)
add_custom_command(
  OUTPUT ${TARNWICK_PORTABLE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_CURRENT_BINARY_DIR}/portable ${TARNWICK_PORTABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${portable_dir}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tarnwick> ${TARNWICK_ICO} ${portable_dir}
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_CURRENT_BINARY_DIR}/portable ${TARNWICK_ZIP} -q -X -r ${TARNWICK_PORTABLE} Tarnwick
  DEPENDS tarnwick ${TARNWICK_ICO}
  COMMENT "Portable zip ${TARNWICK_PORTABLE}")
add_custom_target(tarnwick_portable DEPENDS ${TARNWICK_PORTABLE})

install(TARGETS tarnwick RUNTIME DESTINATION .)
install(FILES ${TARNWICK_ICO} DESTINATION .)
