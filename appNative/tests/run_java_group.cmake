# Runs one group of the Java tests in a fresh JVM with JNI checking, then fails the test on a
# non-zero exit, on the JVM's JNI warnings or fatal errors, or on a crash report.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

if(GROUP STREQUAL "surface")
  # The library exports the JNI functions and nothing else.
  execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
      OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_result)
  if(NOT nm_result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  list(SORT names)
  file(READ "${CMAKE_CURRENT_LIST_DIR}/exports.txt" expected)
  string(REGEX MATCHALL "[^\n]+" expected "${expected}")
  list(SORT expected)
  if(NOT names STREQUAL expected)
    message(FATAL_ERROR "exported symbols differ:\n  got ${names}\n  expected ${expected}")
  endif()
endif()

set(environment "")
if(PRELOAD)
  list(APPEND environment "LD_PRELOAD=${PRELOAD}" "${SANITIZER_ENV}")
endif()
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${environment}
        "${JAVA}" -Xcheck:jni -Djava.awt.headless=true
        "-XX:ErrorFile=${WORK_DIR}/hs_err_%p.log"
        -Duibridge.library=${LIBRARY} -Duibridge.probe=${PROBE} -Duibridge.testdir=${WORK_DIR}
        -cp "${CLASSES}" uibridgetest.GroupMain ${GROUP}
    WORKING_DIRECTORY "${WORK_DIR}"
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    RESULT_VARIABLE result)
message("${out}")
message("${err}")
file(GLOB crash_reports "${WORK_DIR}/hs_err_*.log")
set(failures "")
if(NOT result EQUAL 0)
  list(APPEND failures "exit status ${result}")
endif()
foreach(marker "WARNING in native method" "FATAL ERROR in native method")
  string(FIND "${out}${err}" "${marker}" at)
  if(NOT at EQUAL -1)
    list(APPEND failures "the JVM reported \"${marker}\"")
  endif()
endforeach()
if(crash_reports)
  list(APPEND failures "crash reports: ${crash_reports}")
endif()
if(failures)
  message(FATAL_ERROR "group ${GROUP} failed: ${failures}")
endif()
