#!/usr/bin/env python3
"""Unpacks the release zip and checks what an operator opens: the file list, the sample INI's form and
defaults against the guide's table, the guide as one self-contained HTML file, the change log.
   check_package.py <zip> <source dir> <build dir> <unpack folder>"""

import html.parser
import os
import re
import shutil
import sys
import zipfile

NAMES = ["ZevrinGPT.dll", "使用说明.html", "更新日志.txt", "部署配置.ini.示例"]
problems = []


def expect(ok, what):
    if not ok:
        problems.append(what)


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids, self.hrefs, self.srcs, self.imgs = set(), [], [], 0

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "id" in a:
            self.ids.add(a["id"])
        if tag == "a" and "href" in a:
            self.hrefs.append(a["href"])
        if "src" in a:
            self.srcs.append(a["src"])
        if tag == "img":
            self.imgs += 1
        if tag == "link":
            self.srcs.append(a.get("href", ""))


def dialogue_defaults_in_guide(text):
    """设置 -> 默认值 from the guide's table under 对话设置."""
    section = text.split("## 对话设置", 1)[1].split("\n## ", 1)[0]
    found = {}
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if line.startswith("|") and len(cells) >= 2 and not re.fullmatch(r"[-: ]*", cells[0]) and cells[0] != "设置":
            found[cells[0]] = cells[1]
    return found


def ini_section(text, name):
    values, inside = {}, False
    for line in text.split("\r\n"):
        if line.startswith("["):
            inside = line == f"[{name}]"
        elif inside and "=" in line and not line.startswith(";"):
            k, v = line.split("=", 1)
            values[k] = v
    return values


def main(zip_path, source, build, out):
    shutil.rmtree(out, ignore_errors=True)
    with zipfile.ZipFile(zip_path) as z:
        infos = z.infolist()
        expect([i.filename for i in infos] == NAMES, f"zip holds {[i.filename for i in infos]}, not {NAMES}")
        expect(len({i.date_time for i in infos}) == 1, "the zip's entries carry different times")
        expect(z.testzip() is None, "a damaged entry")
        z.extractall(out)

    sample = open(os.path.join(out, "部署配置.ini.示例"), "rb").read()
    expect(b"\n" not in sample.replace(b"\r\n", b""), "the sample has line ends other than CRLF")
    expect(not sample.startswith((b"\xef\xbb\xbf", b"\xff\xfe")), "the sample has a byte-order mark; Notepad's ANSI is GBK")
    try:
        text = sample.decode("gbk")
    except UnicodeDecodeError as e:
        problems.append(f"the sample is not GBK: {e}")
        text = ""
    guide_md = open(os.path.join(source, "docs", "使用说明.md"), encoding="utf-8").read()
    documented = dialogue_defaults_in_guide(guide_md)
    written = ini_section(text, "对话")
    expect(len(documented) >= 8, f"the guide's 对话设置 table has {len(documented)} rows")
    # A key the reader learns is a key the sample and the guide show.
    header = open(os.path.join(source, "src", "config", "answer_settings.h"), encoding="utf-8").read()
    for key in re.findall(r'constexpr char kKey\w*\[\] = "([^"]+)"', header):
        expect(key in written, f"the sample's [对话] lacks {key}")
        expect(key in documented, f"the guide's 对话设置 table lacks {key}")
    expect(set(written) == set(documented), f"[对话] keys {sorted(written)} differ from the guide's {sorted(documented)}")
    for key, value in documented.items():
        expect(written.get(key) == value, f"[对话] {key}: sample {written.get(key)!r}, guide {value!r}")

    page = open(os.path.join(out, "使用说明.html"), encoding="utf-8").read()
    links = Links()
    links.feed(page)
    pictures = len(re.findall(r"!\[[^\]]*\]\(panel/[^)]+\.png\)", guide_md))
    expect(pictures >= 8, f"the guide shows {pictures} panel pictures")
    expect(links.imgs == pictures, f"the HTML has {links.imgs} pictures, the guide {pictures}")
    expect(all(s.startswith("data:image/png;base64,") for s in links.srcs), "the HTML loads something from outside")
    for h in links.hrefs:
        if h.startswith("#"):
            expect(h[1:] in links.ids, f"the HTML's link {h} leads nowhere")
        else:
            expect(h.startswith(("http://", "https://")), f"the HTML links to a file: {h}")
    expect("常见问题" in page and "<table>" in page, "the HTML lacks the guide's tables")

    log = open(os.path.join(out, "更新日志.txt"), "rb").read()
    version = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", open(os.path.join(build, "CMakeCache.txt")).read(), re.M)
    expect(version and f"## {version.group(1)}" in log.decode("utf-8-sig"), "the change log has no entry for this version")
    expect(os.path.basename(zip_path) == f"ZevrinGPT-{version.group(1) if version else '?'}.zip", "zip name")

    for p in problems:
        print("package:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
