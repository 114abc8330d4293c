# qor_harness_paths(TARGET [LIBRARY path] [SERVICE path] [HOST_DRIVER path]
#                   [MAINSERVER path] [MODULE path]): the programs and
# libraries tests/e2e/Harness.cpp starts, for a target that compiles it
# (tests and benchmarks alike); "" for what that target never starts.
function(qor_harness_paths target)
  cmake_parse_arguments(PARSE_ARGV 1 H "" "LIBRARY;SERVICE;HOST_DRIVER;MAINSERVER;MODULE" "")
  target_compile_definitions(${target} PRIVATE
    QOR_BUILD_DIR="${PROJECT_BINARY_DIR}"
    QOR_LIBRARY_PATH="${H_LIBRARY}"
    QOR_SERVICE_PATH="${H_SERVICE}"
    QOR_HOST_DRIVER_PATH="${H_HOST_DRIVER}"
    QOR_MAINSERVER_PATH="${H_MAINSERVER}"
    QOR_STANDIN_MODULE_PATH="${H_MODULE}")
endfunction()
