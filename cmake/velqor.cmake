# velqor_test_options(<target>)
#
# A test executable compiles at -Og in the debug build, where the libraries
# under test keep -O1: with the sanitizers on, -O1 makes a test source (its
# many expanded assertions instrumented) take nearly twice as long to compile
# as -Og, and the test sources are most of the build.
function(velqor_test_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-Og>)
endfunction()

# velqor_library(NAME <target> [SUBDIRS <folders...>] [LINKS <targets...>])
#
# Builds one library from every *.cpp in the calling folder, or in each of
# the SUBDIRS named, that is not a test, and one GoogleTest executable from
# every *_test.cpp beside them. New files join by being created; no list to
# keep in step.
function(velqor_library)
  cmake_parse_arguments(ARG "" "NAME" "SUBDIRS;LINKS" ${ARGN})
  set(globs "")
  if(ARG_SUBDIRS)
    foreach(dir IN LISTS ARG_SUBDIRS)
      list(APPEND globs "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
    endforeach()
  else()
    set(globs "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  file(GLOB all_sources CONFIGURE_DEPENDS ${globs})
  set(lib_sources "")
  set(test_sources "")
  foreach(src IN LISTS all_sources)
    if(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources "${src}")
    else()
      list(APPEND lib_sources "${src}")
    endif()
  endforeach()

  # Headers are included by their path from the repository root: "engine/support/bytes.h".
  if(lib_sources)
    add_library(${ARG_NAME} STATIC ${lib_sources})
    target_include_directories(${ARG_NAME} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LINKS})
  else()
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_LINKS})
  endif()

  if(test_sources)
    add_executable(${ARG_NAME}_tests ${test_sources})
    velqor_test_options(${ARG_NAME}_tests)
    target_link_libraries(${ARG_NAME}_tests PRIVATE ${ARG_NAME} GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${ARG_NAME}_tests DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "VELQOR_TEST=1" TIMEOUT 300)
  endif()
endfunction()
