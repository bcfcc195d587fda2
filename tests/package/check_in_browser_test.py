#!/usr/bin/env python3
"""The browser check passes a sound page and names each fault of a broken one: a picture that does not
decode, a link to no element, a link to an element that is no heading, a page wider than the window."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_in_browser.py")
# A 1x1 PNG.
PIXEL = ("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")


def page(body):
    filler = "<p>正文</p>" * 80  # tall enough for a link near the top to scroll
    return (f'<!DOCTYPE html><html lang="zh-CN"><head><meta charset="utf-8"></head><body>'
            f'<h1 id="说明">说明</h1>{body}{filler}<h2 id="常见问题">常见问题</h2><p>末尾</p></body></html>')


SOUND = page(f'<a href="#%E5%B8%B8%E8%A7%81%E9%97%AE%E9%A2%98">常见问题</a><a href="#说明">说明</a>'
             f'<img alt="好图" src="data:image/png;base64,{PIXEL}"><pre style="overflow-x:auto">{"长" * 400}</pre>')
BROKEN = page('<img alt="坏图" src="data:image/png;base64,iVBORw0KGgo="><a href="#没有这节">x</a>'
              '<p id="段落">段落</p><a href="#段落">y</a><div style="width:2000px">宽</div>')


class BrowserCheck(unittest.TestCase):
    def check(self, text):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "使用说明.html")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            shot = os.path.join(d, "shots", "top.png")
            p = subprocess.run([sys.executable, CHECKER, path, shot], capture_output=True, text=True,
                               encoding="utf-8", timeout=180)
            return p.returncode, p.stdout, os.path.exists(shot) and os.path.getsize(shot) > 0

    def test_a_sound_page_passes_and_leaves_a_screenshot(self):
        rc, out, shot = self.check(SOUND)
        self.assertEqual(rc, 0, out)
        self.assertIn("2 in-page links land on headings", out)
        self.assertTrue(shot)

    def test_each_fault_is_named(self):
        rc, out, _ = self.check(BROKEN)
        self.assertEqual(rc, 1, out)
        self.assertIn("a picture does not show: 坏图", out)
        self.assertIn("#没有这节 -> nothing", out)
        self.assertIn("#段落 -> P", out)
        self.assertIn("the page is 2", out)
        self.assertIn("DIV 20", out)


if __name__ == "__main__":
    unittest.main()
