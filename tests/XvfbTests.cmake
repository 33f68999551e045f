# Test programs that show real windows run each test under its own virtual X server; the lock
# keeps xvfb-run -a from racing itself when CTest runs tests side by side.
find_program(XVFB_RUN xvfb-run)

function(rumbard_discover_xvfb_tests target timeout)
  if(NOT XVFB_RUN)
    message(FATAL_ERROR "${target} needs xvfb-run (install xvfb and xauth)")
  endif()
  # -noreset: the server would otherwise reset when its last client leaves (between two runs of
  # a program in one test), and refuse connections while it does.
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
    ${XVFB_RUN} -a -s "-screen 0 1600x1000x24 -noreset")
  # The helper writes to the test's stderr: in a sanitizer build its reports fail the test too.
  set(failures "JUCE Assertion failure")
  if(RUMBARD_SANITIZE)
    set(failures "${failures};ERROR: AddressSanitizer;ERROR: LeakSanitizer;runtime error:")
    math(EXPR timeout "${timeout} * 3")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES RESOURCE_LOCK xvfb TIMEOUT ${timeout}
               FAIL_REGULAR_EXPRESSION "${failures}")
endfunction()
