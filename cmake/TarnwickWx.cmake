# tarnwick_wx: wxWidgets for the targets that link it, and only for them.
# (The module's use file would put wx's include path and __WXGTK__ on every
# target in the folder, the image kit included.)
find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
add_library(tarnwick_wx INTERFACE)
target_include_directories(tarnwick_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(tarnwick_wx INTERFACE ${wxWidgets_DEFINITIONS}
  $<$<CONFIG:Debug>:${wxWidgets_DEFINITIONS_DEBUG}>)
target_compile_options(tarnwick_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(tarnwick_wx INTERFACE ${wxWidgets_LIBRARIES})
