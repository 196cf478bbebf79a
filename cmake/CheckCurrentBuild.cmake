# Fails when Ninja would still build something in BUILD: the tests would run old programs.
execute_process(COMMAND "${TOOL}" -C "${BUILD}" -n OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "no work to do")
  string(SUBSTRING "${out}${err}" 0 1500 what)
  message("${what}")
  message(FATAL_ERROR "${BUILD} is behind its sources: build it first "
                      "(cmake --build --preset ...); its tests would run old programs.")
endif()
