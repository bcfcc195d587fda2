#!/usr/bin/env bash
# Runs a command with a display: the current DISPLAY, or an Xvfb of its own, stopped afterwards.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ -n "${DISPLAY:-}" ]; then exec "$@"; fi
. "$here/xvfb.sh"
start_xvfb || exit 1
trap stop_xvfb EXIT
trap 'exit 143' TERM INT
"$@"
exit $?
