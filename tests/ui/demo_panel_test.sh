#!/usr/bin/env bash
# scripts/demo.sh --panel without a display: it starts an Xvfb of its own and leaves a picture of every
# page and window in build/demo-panel/. Checked: their names and count, and that each is a PNG of its
# window's size with more in it than a blank frame (not the pixels themselves).
set -euo pipefail
src=$1
env -u DISPLAY "$src/scripts/demo.sh" --panel
/usr/bin/python3 - "$src/build/demo-panel" <<'PY'
import os, struct, sys
d = sys.argv[1]
want = {"loading": (300, 150), "endpoint_manager": (600, 400), "debug_window": (600, 400)}
pages = ["page0_front", "page1_account_settings", "page2_chat_settings", "page3_custom_api",
         "page4_authorised_users", "page5_about", "page6_donation", "page7_usage"]
want.update({p: (889, 670) for p in pages})
got = sorted(f for f in os.listdir(d) if f.endswith(".png"))
problems = []
if got != sorted(n + ".png" for n in want):
    problems.append(f"pictures {got}, expected {sorted(n + '.png' for n in want)}")
for name, (w_min, h_min) in want.items():
    path = os.path.join(d, name + ".png")
    if not os.path.exists(path):
        continue
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        problems.append(f"{name}: not a PNG")
        continue
    w, h = struct.unpack(">II", data[16:24])
    exact = name.startswith("page")
    if (exact and (w, h) != (w_min, h_min)) or w < w_min or h < h_min:
        problems.append(f"{name}: {w}x{h}, expected {'' if exact else 'at least '}{w_min}x{h_min}")
    # A frame that never painted compresses to almost nothing.
    if len(data) < 4000:
        problems.append(f"{name}: {len(data)} bytes, nothing painted")
for p in problems:
    print("demo --panel:", p)
print(f"demo --panel: {len(got)} pictures checked")
sys.exit(1 if problems else 0)
PY
