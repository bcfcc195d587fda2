#!/usr/bin/env bash
# Runs a Windows program under Wine with the prefix in the build tree and the Chinese locale (ANSI code page 936).
set -e
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/build/win32/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export LC_ALL=zh_CN.UTF-8
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Window settings of the prefix: no window manager under Xvfb (Managed=N keeps closing windows from
# stalling) and the panel's UI font names mapped to the installed CJK font. Bump the mark to reapply.
gui_mark="$WINEPREFIX/.zevrin-gui-1"
if [ ! -f "$WINEPREFIX/system.reg" ] || [ ! -f "$gui_mark" ]; then
  mkdir -p "$WINEPREFIX"
  # A lock keeps parallel test starts from creating the prefix twice.
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1
      wineserver -w
    fi
    if [ ! -f "$gui_mark" ]; then
      reg="$WINEPREFIX/zevrin-gui.reg"
      # regedit needs UTF-16LE with a byte-order mark for the Chinese value names.
      { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Microsoft YaHei UI"="WenQuanYi Micro Hei"
"Microsoft YaHei"="WenQuanYi Micro Hei"
"微软雅黑"="WenQuanYi Micro Hei"
"SimSun"="WenQuanYi Micro Hei"
"宋体"="WenQuanYi Micro Hei"

[HKEY_CURRENT_USER\Software\Wine\WineBrowser]
"Browsers"="true"
REG
      } >"$reg"
      wine regedit /S "$reg" >/dev/null 2>&1
      wineserver -w
      touch "$gui_mark"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# Unattended runs never hang for good; an interactive one (a terminal on stdin) is left alone.
if [ -t 0 ]; then exec wine "$@"; fi
exec timeout --foreground "${ZEVRIN_WINE_TIMEOUT:-900}" wine "$@"
