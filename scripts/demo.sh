#!/usr/bin/env bash
# The plug-in inside hostsim, the host stand-in: builds the native preset, registers and starts the
# plug-in, sends it a few records and prints what the host received, then a short status.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The release build: the demo is a run, the sanitizer builds are for the tests.
preset=${DEMO_PRESET:-linux-release}
if [ ! -f "build/$preset/build.ninja" ]; then
  cmake --preset "$preset" >/dev/null
fi
cmake --build --preset "$preset" --target hostsim ZevrinGPT >/dev/null

work=build/$preset/demo
rm -rf "$work"
mkdir -p "$work"
cat >"$work/scenario.jsonl" <<'LINES'
{"export":"group","sender":30001,"text":"你好"}
{"export":"plugin","texts":["", "", "", "ping"]}
{"export":"event","type":1}
{"export":"ticket","a":1,"b":2,"text":"x"}
LINES

echo "=== hostsim: registration, start and four records"
rc=0
( cd "$work" && ../hostsim --account 10001:小栗 --group 10001:20001:演示群 \
    --scenario scenario.jsonl --record record.jsonl ) || rc=$?
cat "$work/record.jsonl"

echo "=== status"
registered=$(grep -c '"export":"初始化"' "$work/record.jsonl" || true)
started=$(grep -c '"export":"appstart","line":0,"result":0' "$work/record.jsonl" || true)
ping=$(grep -c '"export":"plugin","line":2,"result":"ping"' "$work/record.jsonl" || true)
echo "hostsim exit code: $rc"
echo "registered: $([ "$registered" -ge 1 ] && echo yes || echo no)"
echo "started: $([ "$started" -ge 1 ] && echo yes || echo no)"
echo "plug-in message answered: $([ "$ping" -ge 1 ] && echo yes || echo no)"
echo "cache directory: $([ -d "$work/hostsim-data/缓存" ] && echo created || echo missing)"
echo "group replies: $(grep -c '"op":"发送群消息"' "$work/record.jsonl" || true)"
[ "$rc" -eq 0 ] && [ "$registered" -ge 1 ] && [ "$started" -ge 1 ] && [ "$ping" -ge 1 ]
