#!/usr/bin/env bash
# The release package as an operator gets it: scripts/package.sh twice gives the same bytes; the zip
# holds exactly its four files; the DLL is this build's (its sections byte for byte, stripped) and
# answers through hostsim; the sample INI reads as the plug-in's defaults through its own reader; the
# guide shows its pictures, lands its links on headings and fits 1,280 px in headless Chromium.
#   package_test.sh <source dir> <win32 build dir> <sample_ini_check.exe>
set -euo pipefail
src=$1 build=$2 checker=$3
work=$build/package_test
rm -rf "$work"
mkdir -p "$work"
fail() { echo "package test: $*" >&2; exit 1; }

ZEVRIN_DIST_DIR=$work/a "$src/scripts/package.sh"
sleep 1
ZEVRIN_DIST_DIR=$work/b "$src/scripts/package.sh" >/dev/null
zips=("$work"/a/ZevrinGPT-*.zip)
[ -f "${zips[0]}" ] || fail "no zip written"
zip=${zips[0]}
cmp "$zip" "$work/b/$(basename "$zip")" || fail "two runs on the same commit gave different zips"

/usr/bin/python3 "$src/tests/package/check_package.py" "$zip" "$src" "$build" "$work/unpacked"
# The guide in a real browser: pictures, in-page links, width; a screenshot of its top stays in the build tree.
/usr/bin/python3 "$src/tests/package/check_in_browser.py" "$work/unpacked/使用说明.html" "$build/guide_top.png"

# The same code as the build's DLL: every section but the debug ones, byte for byte.
objcopy=i686-w64-mingw32-objcopy
sections=$(i686-w64-mingw32-objdump -h "$build/ZevrinGPT.dll" | awk '$2 ~ /^\./ && $2 !~ /^\.debug/ {print $2}')
[ -n "$sections" ] || fail "no sections in the built DLL"
for s in $sections; do
  $objcopy -O binary --only-section="$s" "$build/ZevrinGPT.dll" "$work/built$s.bin"
  $objcopy -O binary --only-section="$s" "$work/unpacked/ZevrinGPT.dll" "$work/packed$s.bin"
  cmp -s "$work/built$s.bin" "$work/packed$s.bin" || fail "section $s of the packaged DLL is not the build's"
done

# The sample through the plug-in's own reader, under Wine as on Windows (an ASCII name for argv).
cp "$work/unpacked/部署配置.ini.示例" "$work/sample.ini"
"$src/scripts/wine-run.sh" "$checker" "$work/sample.ini" "$work/sample_data" </dev/null

# The packaged DLL loads and answers 运行状态 with this version.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
mkdir -p "$work/host"
echo '{"export":"private","sender":30001,"type":166,"text":"运行状态"}' >"$work/host/s.jsonl"
(cd "$work/host" && "$src/scripts/wine-run.sh" "$build/hostsim.exe" --plugin "$work/unpacked/ZevrinGPT.dll" \
   --data-dir "$work/host/data/" --scenario s.jsonl --record record.jsonl </dev/null >/dev/null)
grep -q "插件版本：$version" "$work/host/record.jsonl" || fail "the packaged DLL did not report version $version"
echo "package test: $(basename "$zip") ($(stat -c %s "$zip") bytes) as expected"
