#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# then runs each for a bounded time. Exits non-zero as soon as one finds a crash.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${VESKARO_FUZZ_BUILD_DIR:-$here/../build/fuzz}"
seconds="${VESKARO_FUZZ_SECONDS:-60}"

bash "$here/../scripts/setup.sh" clang libclang-rt-14-dev

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" fuzz_state fuzz_component fuzz_preset fuzz_intent

for target in state component preset intent; do
    dictionary="$here/state.dict"
    [ "$target" = intent ] && dictionary="$here/intent.dict"

    # New inputs go to the build folder; the seeds in the source tree stay as they are.
    corpus="$build/corpus/$target"
    mkdir -p "$corpus" "$build/artifacts"

    echo "fuzzing $target for ${seconds}s"
    "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
        -dict="$dictionary" -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 \
        "$corpus" "$here/corpus/$target" 2>"$build/fuzz_$target.log" \
        || { tail -n 60 "$build/fuzz_$target.log"; echo "fuzz_$target found a crash" >&2; exit 1; }
    grep -E "^(stat::number_of_executed_units|Done)" "$build/fuzz_$target.log" || true
done
