# How the test suite is wired: whether it is built, and one function per kind of test.
#
# The tests run on a Linux host: they need pseudo-terminals, fork, the simulator and an X
# server. The Windows programs are tested from there under wine (scripts/test-windows.sh),
# so a Windows build, native or cross, has the suite off and refuses to turn it on.
if(WIN32)
  option(FANBENCH_BUILD_TESTS "Build the test suite (Linux hosts only)" OFF)
  if(FANBENCH_BUILD_TESTS)
    message(FATAL_ERROR
      "FANBENCH_BUILD_TESTS=ON: the test suite needs a Linux host (pseudo-terminals, fork, "
      "Xvfb). Configure this Windows build with -DFANBENCH_BUILD_TESTS=OFF, and test the "
      "Windows programs from a Linux build under wine: scripts/test-windows.sh.")
  endif()
else()
  option(FANBENCH_BUILD_TESTS "Build the test suite" ON)
endif()

if(FANBENCH_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# fanbench_tests(): adds the calling folder's tests/ when the suite is built.
macro(fanbench_tests)
  if(FANBENCH_BUILD_TESTS)
    add_subdirectory(tests)
  endif()
endmacro()

# fanbench_test(NAME LABELS labels... [SOURCES files... [LINK libraries...]
#               [DEFINITIONS definitions...] [QT]] [DEPENDS targets...]
#               [COMMAND command...] [ENVIRONMENT pairs...] [TIMEOUT seconds])
# Registers test NAME with its labels. With SOURCES it builds test program NAME first:
# a GoogleTest program is registered test by test; a QT one (Qt Test, with moc) as one
# test, offscreen unless ENVIRONMENT says otherwise. Without SOURCES the test runs
# COMMAND (a benchmark's smoke run, a script).
function(fanbench_test name)
  cmake_parse_arguments(PARSE_ARGV 1 T "QT" "TIMEOUT"
    "LABELS;SOURCES;LINK;DEPENDS;DEFINITIONS;COMMAND;ENVIRONMENT")
  if(NOT T_LABELS)
    message(FATAL_ERROR "fanbench_test(${name}): give it LABELS (unit, threaded, gui, ...)")
  endif()
  if(NOT T_SOURCES AND NOT T_COMMAND)
    message(FATAL_ERROR "fanbench_test(${name}): give it SOURCES or a COMMAND")
  endif()
  if(T_SOURCES)
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LINK})
    if(T_DEFINITIONS)
      target_compile_definitions(${name} PRIVATE ${T_DEFINITIONS})
    endif()
    if(T_DEPENDS)
      add_dependencies(${name} ${T_DEPENDS})
    endif()
    if(NOT T_QT AND NOT T_COMMAND)
      target_link_libraries(${name} PRIVATE GTest::gtest_main)
      gtest_discover_tests(${name} PROPERTIES LABELS "${T_LABELS}" DISCOVERY_TIMEOUT 30)
      return()
    endif()
  endif()
  if(T_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE Qt6::Test)
    if(NOT T_ENVIRONMENT)
      set(T_ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
  endif()
  if(NOT T_COMMAND)
    set(T_COMMAND ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  if(T_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()
