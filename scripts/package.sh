#!/usr/bin/env bash
# Builds the release DLL (the win32 preset) and writes dist/ZevrinGPT-<version>.zip for operators:
# ZevrinGPT.dll (stripped), 部署配置.ini.示例 (GBK, CRLF), 使用说明.html (one file, pictures inside) and
# 更新日志.txt. The same commit gives the same bytes.
#
#   ./scripts/package.sh            (ZEVRIN_DIST_DIR: another output folder than dist/)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

./scripts/setup.sh >/dev/null
if [ ! -f build/win32/build.ninja ]; then
  cmake --preset win32 >/dev/null
fi
cmake --build --preset win32 --target ZevrinGPT -j "${ZEVRIN_JOBS:-$(nproc)}" >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/win32/CMakeCache.txt)
[ -n "$version" ] || { echo "package: no version in build/win32/CMakeCache.txt" >&2; exit 1; }
# Every time stamp in the zip is the commit's, so a rebuild of the same commit matches byte for byte.
stamp=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
out=${ZEVRIN_DIST_DIR:-dist}
mkdir -p "$out"
zip="$out/ZevrinGPT-$version.zip"
# Operators get the DLL without the symbols and debug sections of the static runtime (about half its size);
# the build tree's copy keeps them for the checks that read its symbols.
stage=build/win32/package
mkdir -p "$stage"
i686-w64-mingw32-strip --strip-all -o "$stage/ZevrinGPT.dll" build/win32/ZevrinGPT.dll
/usr/bin/python3 scripts/package.py --source . --dll "$stage/ZevrinGPT.dll" --version "$version" \
  --stamp "$stamp" --out "$zip"
echo "package: $zip ($(stat -c %s "$zip") bytes)"
