#!/usr/bin/env bash
# Replays every seed corpus, then fuzzes each target for a fixed time.
#   fuzz/run.sh [SECONDS_PER_TARGET] [BUILD_DIR]      (defaults: 25, build/fuzz)
# New inputs go to BUILD_DIR/corpus/<target>, never into the seeds in the repository; a crash leaves
# its input in BUILD_DIR/artifacts/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-25}"
build="${2:-build/fuzz}"
targets=(fuzz_aux_stream fuzz_aux_detected fuzz_control fuzz_reg_text fuzz_scenario fuzz_scenario_run fuzz_capture)
mkdir -p "$build/artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for t in "${targets[@]}"; do
    seeds="fuzz/corpus/${t#fuzz_}"
    work="$build/corpus/$t"
    mkdir -p "$work"
    echo "== $t: replaying $(ls "$seeds" | wc -l) seeds"
    "$build/fuzz/$t" -runs=0 -artifact_prefix="$build/artifacts/$t-" "$seeds" 2>&1 | tail -n 2
    echo "== $t: fuzzing for ${seconds}s"
    # Long streams are the point of the detected-pad target: its inputs may be long from the start.
    extra=()
    if [ "$t" = fuzz_aux_detected ]; then extra=(-len_control=0); fi
    "$build/fuzz/$t" -max_total_time="$seconds" -max_len=4096 -timeout=20 -print_final_stats=0 "${extra[@]}" \
        -artifact_prefix="$build/artifacts/$t-" "$work" "$seeds" 2>&1 | tail -n 2
done
