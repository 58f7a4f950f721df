#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) into build-fuzz/ and runs each one
# for a fixed number of inputs.
#
#   scripts/fuzz.sh [-n RUNS] [-f FILE_RUNS] [-t SECONDS] [--campaign DIR] [--no-build] [target ...]
#
#   -n RUNS         inputs per protocol target in this run (default 10000000)
#   -f FILE_RUNS    inputs per file reader target (default: RUNS / 10; they write a file
#                   per input)
#   -t SECONDS      stop each target after this time even if its inputs are not all run
#                   (the line printed says how many ran)
#   --campaign DIR  a campaign that goes on over several runs: DIR/<target>/ keeps the
#                   working corpus (started from the seed corpus, the seeds added again
#                   on every run), the findings, and the count of inputs run so far in
#                   all runs (DIR/<target>/inputs, one line per run in runs.log). Each run
#                   adds its inputs to the count; the line printed per target gives the
#                   total so far. Without it every run starts from a scratch copy of the
#                   seed corpus in the folder $FUZZ_WORK (or a new folder under /tmp).
#   --no-build      use the targets already in build-fuzz/
#   target          names without the fuzz_ prefix (event_messages, LinkFuzz ...);
#                   default: every target
#
# Prints one line per target (inputs run, exec/s, crashes, coverage and features
# reached, corpus growth, and with --campaign the total inputs so far) and exits non-zero
# on any crash, sanitizer report, leak or time-out, and when libFuzzer had to switch its
# leak check off (a target that keeps more memory after an input than before, again and
# again, would otherwise run on unchecked for leaks). Findings (crash-*, leak-*,
# timeout-*, oom-*) and the libFuzzer output stay in the target's folder; fuzz/corpus is
# never written. Runs niced, one target at a time.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-build-fuzz}
RUNS=10000000
FILE_RUNS=
SECONDS_CAP=0
BUILD=1
CAMPAIGN=
TARGETS=()
while [ $# -gt 0 ]; do
  case "$1" in
    -n) RUNS=$2; shift 2 ;;
    -f) FILE_RUNS=$2; shift 2 ;;
    -t) SECONDS_CAP=$2; shift 2 ;;
    --campaign) CAMPAIGN=$2; shift 2 ;;
    --no-build) BUILD=0; shift ;;
    -h|--help) sed -n '2,29p' "$0"; exit 0 ;;
    *) TARGETS+=("$1"); shift ;;
  esac
done
FILE_RUNS=${FILE_RUNS:-$((RUNS / 10))}

# Readers of files: every input is written to a file first, so they run slower.
FILE_TARGETS=" configuration_file translation_file window_parameter_files movie_variable_files trace_commands_file "

if [ ${#TARGETS[@]} -eq 0 ]; then
  for src in fuzz/*.cpp; do
    TARGETS+=("$(basename "$src" .cpp)")
  done
fi

if [ "$BUILD" = 1 ]; then
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    launcher=()
    command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DKORVEL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKORVEL_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null || exit 1
  fi
  build_targets=()
  for t in "${TARGETS[@]}"; do build_targets+=("fuzz_$t"); done
  nice -n 19 cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${build_targets[@]}" || exit 1
fi

if [ -n "$CAMPAIGN" ]; then
  mkdir -p "$CAMPAIGN" || exit 1
  WORK=$(cd "$CAMPAIGN" && pwd)
  case "$WORK/" in "$ROOT/fuzz/"*) echo "the campaign folder must not be inside fuzz/" >&2; exit 2 ;; esac
  echo "campaign folder: $WORK"
else
  WORK=${FUZZ_WORK:-$(mktemp -d /tmp/korvel-fuzz.XXXXXX)}
  mkdir -p "$WORK"
  echo "scratch folder: $WORK"
fi
export QT_QPA_PLATFORM=offscreen
# A fixed time zone: without TZ the C library looks at /etc/localtime again for every
# local time the targets work out (a file system call each), and allocates anew when it
# reads it, which libFuzzer's leak check counts against the input.
export TZ=${TZ:-:/etc/localtime}
# Leaks are errors; a sanitizer report ends the run.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if [ -f "$ROOT/fuzz/lsan.supp" ]; then
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/fuzz/lsan.supp:print_suppressions=0}
fi

failed=0
printf '%-24s %12s %10s %8s %8s %9s %8s %12s\n' target inputs exec/s crashes cov features corpus+ total
for t in "${TARGETS[@]}"; do
  bin="$BUILD_DIR/fuzz/fuzz_$t"
  if [ ! -x "$bin" ]; then
    echo "$t: no $bin" >&2
    failed=1
    continue
  fi
  runs=$RUNS
  case "$FILE_TARGETS" in *" $t "*) runs=$FILE_RUNS ;; esac
  dir="$WORK/$t"
  if [ -z "$CAMPAIGN" ]; then
    rm -rf "$dir"
  fi
  mkdir -p "$dir/corpus" "$dir/findings"
  # The seeds, again on every campaign run (a seed added since the last run joins in;
  # the ones already there are left as they are).
  [ -d "fuzz/corpus/$t" ] && cp -a -n "fuzz/corpus/$t/." "$dir/corpus/"
  before=$(cat "$dir/inputs" 2>/dev/null || echo 0)
  seeds=$(find "$dir/corpus" -type f | wc -l)
  start=$(date +%s.%N)
  touch "$dir/.run-start"
  (cd "$dir" && nice -n 19 "$ROOT/$bin" -runs="$runs" -detect_leaks=1 -print_final_stats=1 -timeout=10 \
      -rss_limit_mb=2048 -max_len=65536 -max_total_time="$SECONDS_CAP" -artifact_prefix="$dir/findings/" "$dir/corpus" >"$dir/fuzz.log" 2>&1)
  rc=$?
  end=$(date +%s.%N)
  log="$dir/fuzz.log"
  inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  # A run that stopped on a finding prints no final statistics: its last status line.
  [ -z "$inputs" ] && inputs=$(grep -o -E '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  corpus=$(find "$dir/corpus" -type f | wc -l)
  # Only this run's findings (a campaign folder keeps those of earlier runs).
  findings=$(find "$dir/findings" -type f -newer "$dir/.run-start" | wc -l)
  reports=$(grep -c -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log")
  crashes=$((findings > reports ? findings : reports))
  leakcheck_off=$(grep -c 'libFuzzer disabled leak detection' "$log")
  total=$((before + ${inputs:-0}))
  { [ -z "$rate" ] || [ "$rate" = 0 ]; } && rate=$(awk -v n="${inputs:-0}" -v a="$start" -v b="$end" 'BEGIN { printf "%d", n / (b - a) }')
  if [ -n "$CAMPAIGN" ]; then
    echo "$total" >"$dir/inputs"
    cp "$log" "$dir/fuzz-$(date -u +%Y%m%dT%H%M%SZ).log"
    printf '%s inputs %s exec/s %s crashes %s cov %s ft %s total %s\n' "$(date -u +%FT%TZ)" "${inputs:-0}" \
      "${rate:-?}" "$crashes" "${cov:-?}" "${ft:-?}" "$total" >>"$dir/runs.log"
  fi
  printf '%-24s %12s %10s %8s %8s %9s %8s %12s\n' "$t" "${inputs:-?}" "${rate:-?}" "$crashes" "${cov:-?}" "${ft:-?}" \
    "$((corpus - seeds))" "$total"
  if [ "$rc" -ne 0 ] || [ "$crashes" -ne 0 ]; then
    failed=1
    echo "  $t failed (exit $rc): see $log and $dir/findings" >&2
  fi
  if [ "$leakcheck_off" -ne 0 ]; then
    failed=1
    echo "  $t: libFuzzer switched its leak check off (the target keeps memory from input to input): see $log" >&2
  fi
done
exit $failed
