#!/usr/bin/env bash
# Builds the shared code (JUCE, processor, editor) and its headless tests with clang twice and runs
# them: build-asan under AddressSanitizer with UndefinedBehaviorSanitizer (and the fuzz targets of
# tests/fuzz, when present, and the programs that show real web views, with their helper, under
# a virtual X server), build-tsan under ThreadSanitizer. Any sanitizer report fails the run.
#
#   scripts/sanitize.sh            both builds
#   scripts/sanitize.sh tsan       one of them (asan or tsan)
#
# RUMBARD_SANITIZE_JOBS sets the build's parallelism (default: all cores), RUMBARD_STRESS_SECONDS
# the stress test's length (default here 8 s: the sanitizers slow every thread down several times).
# Line tables are enough for the reports' files and lines, and build a fifth faster than full
# debug information.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${RUMBARD_SANITIZE_JOBS:-$(nproc)}
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)

cc=clang-14 cxx=clang++-14
command -v "$cxx" >/dev/null || { cc=clang; cxx=clang++; }
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$symbolizer" ] || symbolizer=$(command -v llvm-symbolizer || true)

# Every report stops the program with a failing exit code.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
# The web-view helper runs GTK and WebKit, whose caches live as long as the process.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt"
if [ -n "$symbolizer" ]; then
  export ASAN_SYMBOLIZER_PATH=$symbolizer
  ASAN_OPTIONS+=":external_symbolizer_path=$symbolizer"
  UBSAN_OPTIONS+=":external_symbolizer_path=$symbolizer"
  TSAN_OPTIONS+=":external_symbolizer_path=$symbolizer"
fi
if [ -f "$root/tests/stress/tsan-suppressions.txt" ]; then
  TSAN_OPTIONS+=":suppressions=$root/tests/stress/tsan-suppressions.txt"
fi
export RUMBARD_STRESS_SECONDS=${RUMBARD_STRESS_SECONDS:-8}
export DISPLAY=

# ThreadSanitizer of LLVM 14 cannot map its shadow memory when the kernel randomises mmap with
# more than 28 bits: such machines run its programs (also the test listing during the build) with
# address randomisation turned off for this process tree.
tsan_runner() {
  local dir=$1 probe=$1/tsan-probe
  mkdir -p "$dir"
  echo 'int main(void) { return 0; }' | "$cc" -x c -fsanitize=thread - -o "$probe"
  if "$probe" >/dev/null 2>&1; then
    return 0
  fi
  if setarch "$(uname -m)" -R "$probe" >/dev/null 2>&1; then
    echo "setarch $(uname -m) -R"
    return 0
  fi
  echo "ThreadSanitizer programs cannot run on this kernel, not even without address randomisation" >&2
  "$probe" >&2 || true
  return 1
}

run_kind() {
  local kind=$1 dir flags link runner="" extra=()
  case "$kind" in
    asan)
      dir=$root/build-asan
      flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -gline-tables-only -O1 -fsanitize=fuzzer-no-link"
      flags+=" -fsanitize-ignorelist=$root/scripts/sanitize-ignorelist.txt"
      link="-fsanitize=address,undefined -fno-sanitize-recover=all"
      extra=(-DRUMBARD_FUZZ=ON -DRUMBARD_SANITIZE_WINDOWED=ON)
      ;;
    tsan)
      dir=$root/build-tsan
      flags="-fsanitize=thread -gline-tables-only -O1"
      link="-fsanitize=thread"
      extra=(-DRUMBARD_FUZZ=OFF -DRUMBARD_SANITIZE_WINDOWED=OFF)
      runner=$(tsan_runner "$dir")
      ;;
    *)
      echo "unknown sanitizer build: $kind (asan or tsan)" >&2
      return 2
      ;;
  esac

  local start=$SECONDS
  # A release configuration (JUCE without its debug assertions, which fire on the hostile inputs
  # the tests feed on purpose) whose only flags are the sanitizer's.
  cmake -S "$root" -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE= -DCMAKE_CXX_FLAGS_RELEASE= \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" \
    -DRUMBARD_SANITIZE=ON -DRUMBARD_BENCH=OFF "${extra[@]}"
  $runner cmake --build "$dir" --target rumbard_sanitized_tests --parallel "$jobs"
  local built=$SECONDS

  # Programs for a virtual display are built only for asan; the others' placeholders are left out.
  (cd "$dir" && $runner ctest --output-on-failure --parallel "$jobs" --timeout 900 -E '_NOT_BUILT$')
  echo "sanitizer build $kind: built in $((built - start)) s, tests ran in $((SECONDS - built)) s"
}

for kind in "${kinds[@]}"; do
  run_kind "$kind"
done
