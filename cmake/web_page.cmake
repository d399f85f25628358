# The browser page: the same sources configured once more, in <build>/wasm,
# with Emscripten's toolchain file (also the `web` preset in
# CMakePresets.json, for building the page alone).
find_program(TARVIK_EMCC emcc)
if(NOT TARVIK_EMCC)
  message(WARNING "Emscripten (emcc) not found: the browser page is not built. Install the Debian package emscripten.")
  return()
endif()
# Debian's emcc is a wrapper script; its toolchain file lies beside the real one.
set(TARVIK_EMSCRIPTEN_TOOLCHAIN /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
    CACHE FILEPATH "Emscripten's CMake toolchain file")
if(NOT EXISTS ${TARVIK_EMSCRIPTEN_TOOLCHAIN})
  message(WARNING "No Emscripten toolchain file at ${TARVIK_EMSCRIPTEN_TOOLCHAIN}: the browser page is not built.")
  return()
endif()

include(ExternalProject)
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
# Debian's Emscripten finds its JavaScript modules through NODE_PATH when the
# node it runs under is not Debian's own.
set(web_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
ExternalProject_Add(web_page
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/wasm
  CONFIGURE_COMMAND ${web_env} ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${CMAKE_BINARY_DIR}/wasm
                    -DCMAKE_TOOLCHAIN_FILE=${TARVIK_EMSCRIPTEN_TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
                    -DTARVIK_PAGE_DIR=${CMAKE_BINARY_DIR}/web
  BUILD_COMMAND ${web_env} ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR}/wasm --parallel ${cores}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)
