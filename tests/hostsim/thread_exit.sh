#!/usr/bin/env bash
# 64 group messages from 64 members at once, each on a thread of its own, answered by the local peer:
# every run must end cleanly with 64 answers. Under Wine the heap is checked (WINEDEBUG=warn+heap), so
# a block freed twice or freed from freed memory at a thread's exit fails the run even when it does
# not crash.
# Arguments: <hostsim> <zevrin_peer> <work dir> <runs> [emulator]
set -u
hostsim=$1 peer=$2 work=$3 runs=$4 emulator=${5:-}
rm -rf "$work" && mkdir -p "$work/data" && cd "$work" || exit 1

$emulator "$peer" --port 0 --port-file peer.port --idle-exit 120 >peer.log 2>&1 &
peer_pid=$!
trap 'kill $peer_pid 2>/dev/null' EXIT
# A first Wine start may wait for the prefix that parallel tests are creating: give it time.
for _ in $(seq 1800); do
  [ -s peer.port ] && break
  kill -0 $peer_pid 2>/dev/null || break
  sleep 0.05
done
[ -s peer.port ] || { echo "the peer did not start"; cat peer.log; exit 1; }
port=$(tr -d '\r\n' <peer.port)

ini() { iconv -f UTF-8 -t GBK >"data/$1"; }
printf '[接口]\r\n1=http://127.0.0.1:%s/v1/chat/completions\r\n[密钥]\r\n1=sk-thread-exit\r\n' "$port" | ini 部署配置.ini
printf '[10001]\r\n群聊开关=开\r\n' | ini 账号配置.ini
printf '[10001]\r\n20001全部回复=开\r\n' | ini 群聊配置.ini
: >scenario.jsonl
for i in $(seq 64); do
  printf '{"export":"group","group":20001,"sender":%d,"text":"各自%d"}\n' $((40000 + i)) "$i" >>scenario.jsonl
done

failed=0
for run in $(seq "$runs"); do
  rm -rf data/缓存
  WINEDEBUG=warn+heap timeout 120 $emulator "$hostsim" --data-dir data/ --scenario scenario.jsonl \
    --record record.jsonl --threads 64 --account 10001 --group 10001:20001 >stdout.txt 2>stderr.txt
  rc=$?
  answers=$(grep -c '"op":"发送群消息".*各自' record.jsonl 2>/dev/null)
  heap=$(grep -c 'warn:heap' stderr.txt)
  if [ "$rc" -ne 0 ] || [ "$answers" -ne 64 ] || [ "$heap" -ne 0 ]; then
    echo "run $run: exit $rc, $answers answers of 64, $heap heap warnings"
    grep -m 5 'warn:heap\|Unhandled' stderr.txt
    failed=$((failed + 1))
  fi
done
echo "$failed of $runs runs failed"
[ "$failed" -eq 0 ]
