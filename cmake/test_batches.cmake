# Test sources are compiled in batches of KZV_TEST_BATCH_SIZE files (0: one by one): a test file
# spends most of its compile time parsing the test framework and the core's headers, which a batch
# parses once. Each member keeps a namespace of its own (cmake/test_batch_file.cmake).
set(KZV_TEST_BATCH_SIZE 8 CACHE STRING "Test files compiled together in one batch (0: each alone)")
function(kzv_batched_sources out target)
  set(sources ${ARGN})
  if(NOT KZV_TEST_BATCH_SIZE GREATER 1)
    set(${out} ${sources} PARENT_SCOPE)
    return()
  endif()
  set(alone "")
  set(members "")
  foreach(src ${sources})
    # A file that replaces the global allocation functions must stay at file scope.
    file(STRINGS ${src} replaces REGEX "^[^ /].*[ *]operator[ ]+(new|delete)")
    if(replaces)
      list(APPEND alone ${src})
    else()
      list(APPEND members ${src})
    endif()
  endforeach()
  list(SORT members)
  list(LENGTH members count)
  set(result ${alone})
  set(first 0)
  set(index 0)
  while(first LESS count)
    list(SUBLIST members ${first} ${KZV_TEST_BATCH_SIZE} batch)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/batches/${target}_${index}.cpp)
    string(REPLACE ";" "|" batch_arg "${batch}")
    add_custom_command(OUTPUT ${file}
      COMMAND ${CMAKE_COMMAND} -DOUT=${file} -DNAME=kzv_batch_${index} "-DSOURCES=${batch_arg}"
              -P ${CMAKE_SOURCE_DIR}/cmake/test_batch_file.cmake
      DEPENDS ${batch} ${CMAKE_SOURCE_DIR}/cmake/test_batch_file.cmake VERBATIM)
    # GCC's note that a member's fixtures have internal linkage is meant for headers.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
    endif()
    list(APPEND result ${file})
    math(EXPR first "${first} + ${KZV_TEST_BATCH_SIZE}")
    math(EXPR index "${index} + 1")
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# kzv_test_code_options(TARGET): the tests' own code is optimised less than the core it drives (the
# core's objects keep their flags): at -O1 it compiles in two thirds of the time and the long
# tests still spend their time in the core. Under ASan+UBSan it is not optimised at all: the
# instrumented test code compiles in less than half the time it takes at -O1, with the same checks.
function(kzv_test_code_options target)
  if(KZV_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  elseif(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()
