# QuillrockRU.exe is built in a cross tree of its own (the mingw-w64 toolchain), below this tree,
# whenever the cross compiler is installed; its end-to-end test runs it under wine.
option(KZV_WINDOWS "Cross-build QuillrockRU.exe when mingw-w64 is installed" ON)
set(KZV_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
find_program(KZV_MINGW_CXX x86_64-w64-mingw32-g++-posix)

# The program calls only the exported libretro functions: without them there is nothing to link.
set(KZV_HAVE_LIBRETRO OFF)
file(GLOB KZV_LIBRETRO_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/libretro/*.cpp)
foreach(src ${KZV_LIBRETRO_SOURCES})
  file(STRINGS ${src} defines_init REGEX "^void retro_init\\(")
  if(defines_init)
    set(KZV_HAVE_LIBRETRO ON)
  endif()
endforeach()
if(KZV_WINDOWS AND KZV_MINGW_CXX AND NOT KZV_HAVE_LIBRETRO)
  message(STATUS "QuillrockRU.exe is not built: the core exports no libretro functions yet")
endif()

if(KZV_WINDOWS AND KZV_MINGW_CXX AND KZV_HAVE_LIBRETRO AND NOT KZV_SANITIZE AND NOT KZV_FUZZ)
  include(ExternalProject)
  # The cross tree is one step of this build but compiles a whole core: as many jobs as there are
  # cores, so on a large machine it is not the last step left running (nproc: the cores this
  # process may use, as under taskset).
  execute_process(COMMAND nproc OUTPUT_VARIABLE KZV_WINDOWS_JOBS OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE nproc_failed)
  if(nproc_failed OR NOT KZV_WINDOWS_JOBS MATCHES "^[0-9]+$")
    cmake_host_system_information(RESULT KZV_WINDOWS_JOBS QUERY NUMBER_OF_LOGICAL_CORES)
  endif()
  ExternalProject_Add(quillrock_windows
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${KZV_WINDOWS_DIR}
    CMAKE_GENERATOR Ninja
    CMAKE_CACHE_ARGS
      -DCMAKE_TOOLCHAIN_FILE:FILEPATH=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
      -DCMAKE_BUILD_TYPE:STRING=Release
      -DKZV_TESTS:BOOL=${KZV_TESTS}
      -DKZV_BENCH:BOOL=OFF
      -DKZV_TESTROMS_DIR:PATH=${KZV_TESTROMS_DIR}
      -DQR_EXPECTED_CRC:STRING=${QR_EXPECTED_CRC}
      -DQR_TRANSLATION_PATCH:FILEPATH=${QR_TRANSLATION_PATCH}
      -DQR_READY_IMAGE:FILEPATH=${QR_READY_IMAGE}
      -DCMAKE_C_COMPILER_LAUNCHER:STRING=${CMAKE_C_COMPILER_LAUNCHER}
      -DCMAKE_CXX_COMPILER_LAUNCHER:STRING=${CMAKE_CXX_COMPILER_LAUNCHER}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${KZV_WINDOWS_DIR} -j${KZV_WINDOWS_JOBS}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
endif()

if(KZV_TESTS AND NOT KZV_SANITIZE AND NOT KZV_FUZZ)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME windows_e2e
           COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/windows/e2e.py
                   --exe-dir ${KZV_WINDOWS_DIR}/host --testroms ${KZV_TESTROMS_DIR}
                   --kzvrun $<TARGET_FILE:kzvrun> "--translation-patch=${QR_TRANSLATION_PATCH}")
  # Alone: it times key holds and on-screen messages on a virtual desktop.
  set_tests_properties(windows_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 RUN_SERIAL TRUE)
endif()
