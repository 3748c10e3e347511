# Runs a benchmark's quick run with its path broken (BENCH_BREAK_PATH=1): it must end
# with the exit of a path that did not do its work (3), naming the checks that failed.
#     cmake -DBENCH=<benchmark> -P ExpectBrokenPath.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E env BENCH_BREAK_PATH=1 QT_QPA_PLATFORM=offscreen ${BENCH} --quick
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "FAILED: [^\n]*" failed "${err}")
list(LENGTH failed count)
if(NOT rc EQUAL 3 OR count EQUAL 0)
  message(FATAL_ERROR "${BENCH} --quick with its path broken ended with '${rc}' and ${count} failed checks, "
                      "not with 3 and the checks named:\n${out}\n${err}")
endif()
list(JOIN failed "\n" said)
message(STATUS "${BENCH}: ${count} checks caught the broken path:\n${said}")
