#!/usr/bin/env python3
"""The log-text check finds every kind of log call the sources use, and fails on a text the guide lacks."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "guide_log_texts.py")

SOURCE = r'''
namespace zevrin {
namespace {
constexpr char kCutLog[] = "记录过大，已截短：";
void Log(std::string_view what, std::string_view path) { Host().输出日志(std::string(what) + std::string(path)); }
std::string TransportFailure(int e) {
  switch (e) { case 1: return "超时"; default: return "网络错误 " + std::to_string(e); }
}
}  // namespace
void Direct(const std::string& path) { Host().输出日志("读取失败：" + path, 255); }
void Wrapped(const std::string& key) { Log(kCutLog, key); }
void Built(std::string_view what) {
  std::string line = std::string("处理") + std::string(what) + "时出错：";
  Host().输出日志(line);
}
void Cause(Outcome& out) { out.cause = "请求 " + std::to_string(n) + " 次"; }
}  // namespace zevrin
'''

ROWS = {
    "direct": "| `读取失败：<路径>` | a | b |",
    "wrapped": "| `记录过大，已截短：<文件>` | a | b |",
    "built": "| `处理<事情>时出错：<原因>` | a | b |",
    "causes": "| `请求 <n> 次` `超时` `网络错误 <代码>` | a | b |",
}


def guide(rows):
    return "# 说明\n\n## 常见问题\n\n| 日志内容 | 含义 | 怎么办 |\n|---|---|---|\n" + "\n".join(rows) + "\n\n## 其后\n"


class GuideChecker(unittest.TestCase):
    def run_checker(self, source, rows):
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "src", "part"))
            with open(os.path.join(d, "src", "part", "a.cpp"), "w", encoding="utf-8") as f:
                f.write(source)
            with open(os.path.join(d, "guide.md"), "w", encoding="utf-8") as f:
                f.write(guide(rows))
            p = subprocess.run([sys.executable, CHECKER, os.path.join(d, "src"), os.path.join(d, "guide.md")],
                               capture_output=True, text=True, encoding="utf-8")
            return p.returncode, p.stdout

    def test_every_kind_of_call_found_and_explained(self):
        rc, out = self.run_checker(SOURCE, ROWS.values())
        self.assertEqual(rc, 0, out)
        self.assertIn("3 log texts", out)

    def test_a_missing_row_fails_naming_the_text(self):
        for kind, text in [("direct", "读取失败"), ("wrapped", "记录过大，已截短"), ("built", "时出错")]:
            with self.subTest(kind):
                rc, out = self.run_checker(SOURCE, [r for k, r in ROWS.items() if k != kind])
                self.assertEqual(rc, 1, out)
                self.assertIn(text, out)

    def test_a_row_outside_the_faq_does_not_count(self):
        text = guide([r for k, r in ROWS.items() if k != "direct"]) + "\n" + ROWS["direct"] + "\n"
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "src"))
            with open(os.path.join(d, "src", "a.cpp"), "w", encoding="utf-8") as f:
                f.write(SOURCE)
            with open(os.path.join(d, "guide.md"), "w", encoding="utf-8") as f:
                f.write(text)
            p = subprocess.run([sys.executable, CHECKER, os.path.join(d, "src"), os.path.join(d, "guide.md")],
                               capture_output=True, text=True, encoding="utf-8")
        self.assertEqual(p.returncode, 1, p.stdout)
        self.assertIn("读取失败", p.stdout)

    def test_a_missing_cause_fails(self):
        rows = [r for k, r in ROWS.items() if k != "causes"] + ["| `请求 <n> 次` `超时` | a | b |"]
        rc, out = self.run_checker(SOURCE, rows)
        self.assertEqual(rc, 1, out)
        self.assertIn("网络错误", out)

    def test_a_call_without_a_known_text_fails(self):
        # Directly, and through a helper one of whose callers hands on a text it got from a lambda
        # while another's text is known and explained.
        for extra in ["void F() { Host().输出日志(Compute()); }\n",
                      "namespace x::y {\nvoid Say(std::string_view line) { Host().输出日志(line); }\n"
                      "void H() { Say(\"可知的\"); }\n"
                      "void G() { auto once = [&](const std::string& l) { Say(l); }; once(\"新的\"); }\n}\n"]:
            with self.subTest(extra[:20]):
                rc, out = self.run_checker(SOURCE + extra, list(ROWS.values()) + ["| `可知的` | a | b |"])
                self.assertEqual(rc, 1, out)
                self.assertIn("cannot tell", out)


if __name__ == "__main__":
    unittest.main()
