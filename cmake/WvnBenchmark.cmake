# wvn_add_benchmark(<name> SOURCES ... [LIBRARIES ...])
# Does nothing when benchmarks are off. Each benchmark is also registered as a short CTest smoke
# run (label "bench") so that CI proves it still builds and runs; the figures themselves come from
# a release build run by hand.
function(wvn_add_benchmark name)
  if(NOT WVN_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  wvn_target_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} benchmark::benchmark Threads::Threads)
  if(WVN_BUILD_TESTS)
    add_test(NAME ${name}.smoke COMMAND ${name} --benchmark_min_time=0.01)
    set_tests_properties(${name}.smoke PROPERTIES TIMEOUT 300 LABELS bench)
  endif()
endfunction()
