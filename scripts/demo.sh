#!/usr/bin/env bash
# The main job: the plug-in inside hostsim (the host stand-in) answering a group conversation, with the
# local peer playing the chat-completions endpoint, a custom command API, the cloud note and the avatar
# service. Prints a readable transcript, then one streamed answer sent whole and one sent paragraph by
# paragraph, each message with its time since the question. With a terminal on stdin it then lets
# you chat yourself.
#
#   ./scripts/demo.sh [--endpoint URL] [--key KEY] [--model NAME] [--no-chat]
#   ./scripts/demo.sh --panel
#
# --endpoint and --key point the plug-in at a real chat-completions endpoint instead of the local peer
# (the key may also come from ZEVRIN_API_KEY); --model names the model (default command-r-plus).
# --panel builds the DLL and opens the real control panel under Wine, with hostsim's accounts and groups
# and the local peer: on your display to click through, or, without one, on an Xvfb of its own, saving
# a picture of every page and window to build/demo-panel/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [ "${1:-}" = --panel ]; then
  ./scripts/setup.sh >/dev/null
  [ -f build/win32/build.ninja ] || cmake --preset win32 >/dev/null
  echo "building the DLL and the panel demo (win32)..."
  cmake --build --preset win32 --target ZevrinGPT panel_demo -j "$(nproc)" >/dev/null
  export ZEVRIN_SOURCE_DIR=$PWD  # the account bar's picture comes from our artwork
  if [ -n "${DISPLAY:-}" ]; then
    echo "opening the control panel on $DISPLAY"
    cd build/win32 && exec ../../scripts/wine-run.sh ./panel_demo.exe
  fi
  out=$PWD/build/demo-panel
  rm -rf "$out"
  . ./scripts/xvfb.sh
  start_xvfb
  trap stop_xvfb EXIT
  echo "no display: the panel on an Xvfb of its own ($DISPLAY), pictures of every page to $out"
  status=0
  (cd build/win32 && ZEVRIN_WINE_TIMEOUT=240 ../../scripts/wine-run.sh ./panel_demo.exe --shots "$out" </dev/null) || status=$?
  # Wine's own processes let go of the display before it goes.
  WINEPREFIX=$PWD/build/win32/wineprefix timeout 20 wineserver -w || true
  [ "$status" -eq 0 ] || { echo "panel demo failed ($status)" >&2; exit "$status"; }
  echo "screenshots of every page and window: $out/"
  exit 0
fi

endpoint="" key="${ZEVRIN_API_KEY:-}" model="" interactive=auto
while [ $# -gt 0 ]; do
  case "$1" in
    --endpoint) endpoint=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --model) model=$2; shift 2 ;;
    --no-chat) interactive=no; shift ;;
    -h|--help) sed -n 2,9p "$0"; exit 0 ;;
    *) echo "demo: unknown option $1" >&2; exit 2 ;;
  esac
done

# The release build: the demo is a run; the sanitizer builds are for the tests.
preset=${DEMO_PRESET:-linux-release}
# Idempotent and quick when everything is there; a missing header package would otherwise fail at configure.
./scripts/setup.sh >/dev/null
if [ ! -f "build/$preset/build.ninja" ]; then
  cmake --preset "$preset" >/dev/null
fi
echo "building hostsim, the plug-in and the local peer ($preset)..."
cmake --build --preset "$preset" --target hostsim ZevrinGPT zevrin_peer -j "$(nproc)" >/dev/null

bin=$PWD/build/$preset
work=$bin/demo
rm -rf "$work"
mkdir -p "$work/data"
data=$work/data/

# The local peer on a free port; it ends by itself when this script goes.
cat >"$work/note.html" <<'NOTE'
<div>公告1行：欢迎使用 ZevrinGPT 演示1结2开始：本地服务一切正常2结3开始：</div>
<div>最新版本首：1.1.6最新版本尾</div>
NOTE
# Streamed answers come a piece every 150 ms, slow enough to watch paragraphs finish (a peer built
# before it could stream has no such option).
peer_options=()
peer_usage=$("$bin/zevrin_peer" --help 2>&1 || true)
case "$peer_usage" in *--stream-gap-ms*) peer_options=(--stream-gap-ms 150) ;; esac
"$bin/zevrin_peer" --port 0 --port-file "$work/peer.port" --note-html "$work/note.html" --idle-exit 120 \
  "${peer_options[@]}" &
peer_pid=$!
trap 'kill $peer_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$work/peer.port" ] && break; sleep 0.05; done
port=$(cat "$work/peer.port")
peer=http://127.0.0.1:$port

[ -n "$endpoint" ] || endpoint=$peer/v1/chat/completions
[ -n "$key" ] || key=sk-demo-0000000000000000000000000000000000000000000000
bot=10001 member=30001 group=20001 at_group=20002

# Settings are GBK INI files, as the control panel writes them.
ini() { iconv -f UTF-8 -t GBK >"$data$1"; }
deployment() {  # deployment [lines of [对话]]
  printf '[接口]\r\n1=%s\r\n[密钥]\r\n1=%s\r\n' "$endpoint" "$key"
  [ -z "$model" ] || printf '[对话模型]\r\n1=%s\r\n' "$model"
  printf '[公告]\r\n链接=%s/s/DEMO1234\r\n[头像]\r\n服务=127.0.0.1:%s\r\n' "$peer" "$port"
  [ $# -eq 0 ] || printf '[对话]\r\n'
  for line in "$@"; do printf '%s\r\n' "$line"; done
}
deployment | ini 部署配置.ini
printf '[%s]\r\n群聊开关=开\r\n' $bot | ini 账号配置.ini
printf '[%s]\r\n%s全部回复=开\r\n%sAT模式=开\r\n' $bot $group $at_group | ini 群聊配置.ini
printf '[天气]\r\nAPI地址=%s/api/weather\r\n提交方式=GET\r\n提交参数=city=shanghai\r\n发送内容=天气：[json=data.content]\r\n发送类型=文本\r\n' "$peer" \
  | ini 自定义API.ini

hostsim() {
  "$bin/hostsim" --plugin "$bin/ZevrinGPT.so" --data-dir "$data" --account "$bot:小栗" \
    --group "$bot:$group:演示群" --group "$bot:$at_group:艾特群" --sender $member "$@"
}
run() {  # run <phase> <scenario lines...>
  local phase=$1; shift
  printf '%s\n' "$@" >"$work/$phase.jsonl"
  hostsim --scenario "$work/$phase.jsonl" --record "$work/$phase.record.jsonl" --transcript
}
history_file="$data缓存/${group}_${member}.txt"
show_history() {
  if [ -f "$history_file" ]; then
    local objects
    objects=$(grep -o '"role":"' "$history_file" | wc -l)
    echo "  (history of group $group / member $member: $objects messages, $(wc -c <"$history_file") bytes)"
  else
    echo "  (history of group $group / member $member: none)"
  fi
}

echo
echo "=== 1. status report and two questions in group $group (rule 全部回复)"
run phase1 \
  '{"export":"group","group":20001,"text":"运行状态"}' \
  '{"export":"group","group":20001,"text":"你好，请介绍一下你自己"}' \
  '{"export":"group","group":20001,"text":"我刚才问了你什么？"}'
show_history

echo
echo "=== 2. AT mode in group $at_group, a custom command, clearing the history"
run phase2 \
  '{"export":"group","group":20002,"text":"没有提到机器人的消息不会被回答"}' \
  '{"export":"group","group":20002,"text":"[@10001] 今天适合出去走走吗？"}' \
  '{"export":"panel"}' \
  '{"export":"group","group":20001,"text":"天 气"}' \
  '{"export":"group","group":20001,"text":"清除缓存"}'
show_history

echo
echo "=== 3. a new question starts a new history"
run phase3 '{"export":"group","group":20001,"text":"我们重新开始吧"}'
show_history

# One question with the settings given, its group messages printed from the record with their time
# since the question (hostsim --times stamps every line).
timed_question() {  # timed_question <phase> <question> <[对话] lines...>
  local phase=$1 question=$2; shift 2
  deployment "$@" | ini 部署配置.ini  # read again by the next message
  printf '{"export":"group","group":%s,"text":"%s"}\n' $group "$question" >"$work/$phase.jsonl"
  hostsim --times --scenario "$work/$phase.jsonl" --record "$work/$phase.record.jsonl"
  /usr/bin/python3 - "$work/$phase.record.jsonl" "$member" "$question" <<'TIMELINE'
import json, sys
path, member, question = sys.argv[1:4]
records = [json.loads(line) for line in open(path, encoding="utf-8") if line.strip()]
call = next(r for r in records if r.get("export") == "group" and "start_ms" in r)
start = call["start_ms"]
print(f"  +{0:5.2f} s  成员 {member}：{question}")
for r in records:
    if r.get("op") == "发送群消息" and start <= r["ms"] <= call["ms"]:
        text = r["text"].replace("\r\n", "\n").replace("\n", "\n" + " " * 12)
        print(f"  +{(r['ms'] - start) / 1000:5.2f} s  机器人：{text}")
TIMELINE
}

echo
echo "=== 4. a streamed answer: whole (逐段发送=关), then paragraph by paragraph as each is written (逐段发送=开)"
timed_question phase4a "请详细介绍一下你自己" "流式请求=开" "逐段发送=关"
echo "  --- 逐段发送=开: each paragraph goes once it is complete, 分段间隔毫秒 (1500) apart at least"
timed_question phase4b "请再详细说说你能做什么" "流式请求=开" "逐段发送=开"
deployment | ini 部署配置.ini

answered=$(cat "$work"/phase*.record.jsonl | grep -c '"op":"发送群消息"' || true)
echo
echo "host calls recorded in $work/*.record.jsonl; group messages sent by the bot: $answered"

if [ "$interactive" = auto ] && [ -t 0 ] && [ -t 1 ]; then
  echo
  echo "=== your turn: type messages to group $group as member $member (empty line ends)"
  hostsim --record "$work/chat.record.jsonl"
fi
