#!/usr/bin/env bash
# Sets up, builds every test and runs them all under a virtual display, then builds the Windows bundle and runs
# the portable host tests against it under wine; ends with one line counting the tests of both.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESKARO_COPY_BUNDLE=OFF -DVESKARO_BUILD_BENCH=ON
cmake --build build/tests

# The state, preset and intent readers under libFuzzer with the sanitizers, a minute each.
bash fuzz/run.sh

mkdir -p build/windows
linux_log=build/tests/ctest.log
windows_log=build/windows/test.log

set +e
(cd build/tests && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure) 2>&1 | tee "$linux_log"
linux_status=${PIPESTATUS[0]}
bash scripts/test-windows.sh 2>&1 | tee "$windows_log"
windows_status=${PIPESTATUS[0]}
set -e

# Both suites in one line for the CI runner; a suite that could not run at all counts as one failure.
passed=0
failed=0
for suite in linux windows; do
    log="${suite}_log"
    status="${suite}_status"
    counts="$(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+)$/\1 \2/p' "${!log}" | tail -n 1)"
    if [ -n "$counts" ]; then
        read -r suite_failed suite_total <<< "$counts"
        passed=$((passed + suite_total - suite_failed))
        failed=$((failed + suite_failed))
    fi
    if [ "${!status}" -ne 0 ] && { [ -z "$counts" ] || [ "${suite_failed:-0}" -eq 0 ]; }; then
        echo "The $suite suite did not finish (exit status ${!status}); see ${!log}"
        failed=$((failed + 1))
    fi
    unset suite_failed
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
