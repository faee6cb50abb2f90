# The Windows build (cross-built with mingw-w64, see scripts/build-windows-deps):
# one static executable that imports only system DLLs, its tests run by Wine.

# The C and C++ runtimes and winpthreads go into the executable; a release
# carries no symbols.
add_link_options(-static -static-libgcc -static-libstdc++ $<$<CONFIG:Release>:-s>)
add_compile_definitions(UNICODE _UNICODE WINVER=0x0A00 _WIN32_WINNT=0x0A00)

# The image libraries are static: libtiff's JPEG and deflate codecs need
# libjpeg and zlib after it on the link line, which FindTIFF does not say.
find_package(ZLIB REQUIRED GLOBAL)
find_package(JPEG REQUIRED GLOBAL)
find_package(PNG REQUIRED GLOBAL)
find_package(TIFF REQUIRED GLOBAL)
set_property(TARGET TIFF::TIFF APPEND PROPERTY INTERFACE_LINK_LIBRARIES JPEG::JPEG ZLIB::ZLIB)

if(CMAKE_CROSSCOMPILING)
  # Test programs run under Wine, in a prefix of this build folder.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
endif()

# wx-config of the prefix: static, monolithic, MSW.
set(wxWidgets_CONFIG_EXECUTABLE ${TARNWICK_WINDEPS}/bin/wx-config CACHE FILEPATH "")
