# The helpers every folder's CMakeLists uses to add its tests.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# tarnwick_add_unit_test(<name> LABEL <label> SOURCES <files...> LIBS <libs...>)
function(tarnwick_add_unit_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    # One entry per program: each test of its own would start Wine once.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT 600)
  else()
    # Parameter values would put object bytes (addresses) into the test names.
    gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES LABELS ${T_LABEL} DISCOVERY_TIMEOUT 120)
  endif()
endfunction()
