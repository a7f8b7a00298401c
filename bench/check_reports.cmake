# Runs the benchmark program on two fast benchmarks at tiny size and checks
# its reports: JSON asked on standard output is JSON alone, and JSON asked
# into a file beside the console table is JSON too, each run in both carrying
# its allocations as the counter "allocs/iter"; the console table keeps that
# column.
#   cmake -DBENCH=<velqor_bench> -P check_reports.cmake
set(ENV{VELQOR_BENCH_TINY} 1)
set(filter "^(BM_MD5DigestOfBuffer|BitmapWalkNextSet/dense_50pct)$")
set(benchmarks_expected 2)
execute_process(COMMAND mktemp -d OUTPUT_VARIABLE scratch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(out_file "${scratch}/report.json")

# Fails unless text is a JSON report of the expected benchmarks, each with
# the allocation counter.
function(check_json_report what text)
  string(JSON count ERROR_VARIABLE error LENGTH "${text}" benchmarks)
  if(error)
    message(FATAL_ERROR "${what} is not a JSON report (${error}):\n${text}")
  endif()
  if(NOT count EQUAL benchmarks_expected)
    message(FATAL_ERROR "${what} reports ${count} benchmarks, not ${benchmarks_expected}:\n${text}")
  endif()
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON allocations ERROR_VARIABLE error GET "${text}" benchmarks ${i} "allocs/iter")
    if(error)
      string(JSON name GET "${text}" benchmarks ${i} name)
      message(FATAL_ERROR "${what}: ${name} has no allocs/iter counter (${error})")
    endif()
  endforeach()
endfunction()

execute_process(COMMAND "${BENCH}" "--benchmark_filter=${filter}" --benchmark_min_time=0.001
                        --benchmark_format=json
  OUTPUT_VARIABLE display RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "velqor_bench --benchmark_format=json ended with ${status}")
endif()
check_json_report("the JSON on standard output" "${display}")

execute_process(COMMAND "${BENCH}" "--benchmark_filter=${filter}" --benchmark_min_time=0.001
                        "--benchmark_out=${out_file}" --benchmark_out_format=json
  OUTPUT_VARIABLE display RESULT_VARIABLE status)
set(written "")
if(EXISTS "${out_file}")
  file(READ "${out_file}" written)
endif()
file(REMOVE_RECURSE "${scratch}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "velqor_bench --benchmark_out=<file> ended with ${status}")
endif()
check_json_report("the JSON file" "${written}")
if(NOT display MATCHES "allocs/iter" OR NOT display MATCHES "BM_MD5DigestOfBuffer")
  message(FATAL_ERROR "the console table lost its allocs/iter column:\n${display}")
endif()
