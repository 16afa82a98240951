# velto_module(<target> [SUBDIRS dir...] [DEPS target...])
#
# One folder is one library target. Its sources are the *.cpp files of the
# folder (and of the named subfolders), except *_test.cpp, which make up the
# folder's test program, registered with ctest test by test. Files are found
# by glob so that adding a concept means adding its header and source only.
function(velto_module target)
  cmake_parse_arguments(VM "" "" "SUBDIRS;DEPS;LIBS" ${ARGN})
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(sub ${VM_SUBDIRS})
    list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
  endforeach()

  set(sources "")
  set(tests "")
  set(fuzzers "")
  foreach(dir ${dirs})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    foreach(f ${found})
      if(f MATCHES "_test\\.cpp$")
        list(APPEND tests ${f})
      elseif(f MATCHES "_fuzz\\.cpp$")
        list(APPEND fuzzers ${f})
      else()
        list(APPEND sources ${f})
      endif()
    endforeach()
  endforeach()

  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${VM_DEPS} ${VM_LIBS} Threads::Threads)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${VM_DEPS} ${VM_LIBS} Threads::Threads)
  endif()

  set_property(GLOBAL APPEND PROPERTY VELTO_LIBRARIES ${target})

  if(VELTO_TESTS AND tests)
    add_executable(${target}_test ${tests})
    target_link_libraries(${target}_test PRIVATE ${target} GTest::gtest GTest::gmock GTest::gtest_main)
    # Every test file includes the test framework's large headers: parse them once.
    target_precompile_headers(${target}_test PRIVATE ${PROJECT_SOURCE_DIR}/cmake/test_framework_pch.h)
    # With the precompiled headers, g++ 12 reports its known false positives
    # on std::string's inlined copies (offsets past a 32-byte string object)
    # in test code; the library code keeps the warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target}_test PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
    endif()
    target_compile_definitions(${target}_test PRIVATE
      VELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VELTO_BINARY_DIR="${PROJECT_BINARY_DIR}")
    # A sanitizer build runs several times slower, and its program file is
    # far larger for the tests that download it: the time `make test-asan` gives.
    set(timeout 600)
    if(VELTO_SANITIZE)
      set(timeout 1200)
    endif()
    gtest_discover_tests(${target}_test DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES TIMEOUT ${timeout})
  endif()

  # libFuzzer targets (clang only): cmake -DVELTO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
  if(VELTO_FUZZ)
    foreach(f ${fuzzers})
      get_filename_component(name ${f} NAME_WE)
      add_executable(${name} ${f})
      target_link_libraries(${name} PRIVATE ${target})
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    endforeach()
  endif()
endfunction()

# Adds the listed subfolders that have a CMakeLists.txt, in the given order.
macro(velto_add_subdirs)
  foreach(_velto_dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_velto_dir}/CMakeLists.txt)
      add_subdirectory(${_velto_dir})
    endif()
  endforeach()
endmacro()
