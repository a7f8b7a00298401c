# Runs one share of the benchmark program's tiny run, so that the test run
# takes the shares side by side with the other tests: every benchmark whose
# place in the program's list, counted from 0, is SHARD modulo SHARDS, once,
# at tiny size. Fails when the program fails, or when it reports another
# number of benchmarks than the share holds (a share that ran nothing).
# Each share has a temporary folder of its own, where it builds the fleet it
# needs: a benchmark that copies the kept fleet's folder must not meet the
# files another process's benchmark writes there meanwhile.
#   cmake -DBENCH=<velqor_bench> -DSHARD=<i> -DSHARDS=<n> -P run_tiny.cmake
set(ENV{VELQOR_BENCH_TINY} 1)
execute_process(COMMAND mktemp -d OUTPUT_VARIABLE scratch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(ENV{TMPDIR} "${scratch}")

execute_process(COMMAND "${BENCH}" --benchmark_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE_RECURSE "${scratch}")
  message(FATAL_ERROR "velqor_bench --benchmark_list_tests ended with ${status}:\n${errors}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" names "${listing}")

set(share "")
set(share_size 0)
set(place 0)
foreach(name IN LISTS names)
  math(EXPR owner "${place} % ${SHARDS}")
  if(owner EQUAL SHARD)
    # The filter is a regular expression: its special characters are taken literally.
    string(REGEX REPLACE "([][.*+?^$(){}|\\\\])" "\\\\\\1" literal "${name}")
    list(APPEND share "${literal}")
    math(EXPR share_size "${share_size} + 1")
  endif()
  math(EXPR place "${place} + 1")
endforeach()
if(share_size EQUAL 0)
  file(REMOVE_RECURSE "${scratch}")
  return()
endif()
list(JOIN share "|" alternatives)

set(out_file "${scratch}/report.json")
execute_process(COMMAND "${BENCH}" "--benchmark_filter=^(${alternatives})$" --benchmark_min_time=0.001
                        "--benchmark_out=${out_file}" --benchmark_out_format=json
  OUTPUT_VARIABLE display ERROR_VARIABLE errors RESULT_VARIABLE status)
set(written "")
if(EXISTS "${out_file}")
  file(READ "${out_file}" written)
endif()
file(REMOVE_RECURSE "${scratch}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "velqor_bench ended with ${status}:\n${display}\n${errors}")
endif()
string(JSON count ERROR_VARIABLE error LENGTH "${written}" benchmarks)
if(error OR NOT count EQUAL share_size)
  message(FATAL_ERROR "velqor_bench reported ${count} benchmarks of the ${share_size} of this share ${error}:\n${display}")
endif()
