#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test of both targets.
# Exits non-zero when anything fails; prints each runner's summary line.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

./scripts/setup.sh || exit 1
# ZEVRIN_JOBS caps the parallel builds and tests on a shared machine.
jobs=${ZEVRIN_JOBS:-$(nproc)}
status=0
summary=()

run_preset() {
  local preset=$1 run_tests=$2 t0 t1 t2
  t0=$(date +%s)
  echo "=== preset $preset: configure and build"
  if ! cmake --preset "$preset" >"build/$preset.configure.log" 2>&1; then
    cat "build/$preset.configure.log"; summary+=("$preset: configure FAILED"); status=1; return
  fi
  if ! cmake --build --preset "$preset" -j "$jobs"; then
    summary+=("$preset: build FAILED"); status=1; return
  fi
  t1=$(date +%s)
  if [ "$run_tests" = yes ]; then
    echo "=== preset $preset: tests"
    local log="build/$preset/ctest.log"
    ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    local line
    line=$(grep -E 'tests passed|tests failed' "$log" | tail -n 1)
    t2=$(date +%s)
    summary+=("$preset: ${line:-no test summary} (build $((t1 - t0)) s, tests $((t2 - t1)) s)")
    [ "$rc" -eq 0 ] || status=1
  else
    summary+=("$preset: built (build $((t1 - t0)) s)")
  fi
}

mkdir -p build
run_preset linux yes
run_preset linux-release no
# The panel's UI tests need a display: without one, an Xvfb of our own for the Windows tests.
. ./scripts/xvfb.sh
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb || { summary+=("win32: no display for the UI tests"); status=1; }
  trap stop_xvfb EXIT
  echo "=== Xvfb on $DISPLAY (pid $XVFB_PID)"
fi
run_preset win32 yes
stop_xvfb

echo "=== summary"
for s in "${summary[@]}"; do echo "$s"; done
[ "$status" -eq 0 ] && echo "ALL GREEN" || echo "FAILURES"
exit "$status"
