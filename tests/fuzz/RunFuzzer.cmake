# Runs one fuzz target for SECONDS seconds over a scratch copy of its seed corpus, so that neither
# the corpus it grows nor a crashing input is written into the checkout.
#   cmake -DFUZZER=<exe> -DSEEDS=<dir> -DDICT=<file> -DSCRATCH=<dir> -DSECONDS=<n> -DSEED=<n> -P RunFuzzer.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/corpus ${SCRATCH}/artifacts)
file(GLOB seeds ${SEEDS}/*)
file(COPY ${seeds} DESTINATION ${SCRATCH}/corpus)

execute_process(
  COMMAND ${FUZZER}
    -max_total_time=${SECONDS}
    -timeout=10
    -rss_limit_mb=2048
    -max_len=8192
    -seed=${SEED}
    -dict=${DICT}
    -print_final_stats=1
    -artifact_prefix=${SCRATCH}/artifacts/
    ${SCRATCH}/corpus
  WORKING_DIRECTORY ${SCRATCH}
  RESULT_VARIABLE result)

if(NOT result EQUAL 0)
  file(GLOB found ${SCRATCH}/artifacts/*)
  message(FATAL_ERROR "${FUZZER} failed (${result}); the input that failed: ${found}")
endif()
