# A test run must never pass over code it did not build. CTest runs this file's check before any
# test (CTEST_CUSTOM_PRE_TEST); with the build folder behind its sources it runs no test at all.
# A configuration without tests removes the test list an earlier one left, so that CTest finds
# nothing instead of old programs (the presets make "no tests" an error).

set(_tavrelin_guard_script "${CMAKE_CURRENT_LIST_DIR}/CheckCurrentBuild.cmake")

function(tavrelin_guard_tests)
  set(custom "${CMAKE_BINARY_DIR}/CTestCustom.cmake")
  if(NOT TAVRELIN_TESTS)
    file(REMOVE "${CMAKE_BINARY_DIR}/CTestTestfile.cmake" "${custom}")
    return()
  endif()
  if(NOT CMAKE_GENERATOR MATCHES "Ninja")
    message(STATUS "Tests run without the current-build check: it needs the Ninja generator")
    file(REMOVE "${custom}")
    return()
  endif()
  file(CONFIGURE OUTPUT "${custom}" CONTENT
       "set(CTEST_CUSTOM_PRE_TEST \"\\\"${CMAKE_COMMAND}\\\" -DTOOL=${CMAKE_MAKE_PROGRAM} -DBUILD=${CMAKE_BINARY_DIR} -P \\\"${_tavrelin_guard_script}\\\"\")\n"
       @ONLY)
endfunction()
