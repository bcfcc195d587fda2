#!/usr/bin/env python3
"""Writes the operators' zip: the DLL, the sample deployment file, the guide as one HTML file and the
change log, in a fixed order with fixed time stamps (called by package.sh)."""

import argparse
import base64
import html
import os
import re
import struct
import sys
import time
import zipfile

import markdown
from markdown.extensions.toc import slugify_unicode

STYLE = """
body { font-family: "Microsoft YaHei UI", "Microsoft YaHei", "微软雅黑", sans-serif; max-width: 60em;
       margin: 2em auto; padding: 0 1em; line-height: 1.6; color: #222; }
h1, h2, h3 { line-height: 1.3; } h2 { border-bottom: 1px solid #ddd; padding-bottom: .2em; margin-top: 2em; }
table { border-collapse: collapse; margin: 1em 0; } th, td { border: 1px solid #ccc; padding: .3em .6em;
       vertical-align: top; } th { background: #f3f3f3; }
code { background: #f4f4f4; padding: 0 .2em; font-family: Consolas, monospace; }
pre { background: #f4f4f4; padding: .6em; overflow-x: auto; } pre code { padding: 0; }
img { max-width: 100%; border: 1px solid #ddd; }
"""


CJK = re.compile(r"[\u2e80-\u9fff\uf900-\ufaff\ufe30-\ufe4f\uff00-\uffef\u2018-\u201d\u2026]")


def join_cjk_lines(body):
    """A line break inside a paragraph shows as a blank; between two Chinese characters (tags between
    them aside) it is only the source's wrapping, so it goes. Preformatted text keeps its lines."""
    def visible(text, at, step):
        while 0 <= at < len(text):
            if step < 0 and text[at] == ">":
                at = text.rfind("<", 0, at) - 1
            elif step > 0 and text[at] == "<":
                at = text.find(">", at) + 1 or len(text)
            else:
                return text[at]
        return ""

    def join(part):
        out, start = [], 0
        for m in re.finditer("\n", part):
            if CJK.match(visible(part, m.start() - 1, -1)) and CJK.match(visible(part, m.end(), 1)):
                out.append(part[start:m.start()])
                start = m.end()
        return "".join(out) + part[start:]

    pieces = re.split(r"(<pre>.*?</pre>)", body, flags=re.S)
    return "".join(p if p.startswith("<pre>") else join(p) for p in pieces)


def guide_html(source_dir, version):
    docs = os.path.abspath(os.path.join(source_dir, "docs"))
    with open(os.path.join(docs, "使用说明.md"), encoding="utf-8") as f:
        text = f.read()
    body = markdown.markdown(text, extensions=["tables", "fenced_code", "toc"],
                             extension_configs={"toc": {"slugify": slugify_unicode}})

    body = join_cjk_lines(body)

    # Pictures go inside the file, so that it opens from the zip as it is.
    def embed(m):
        path = os.path.normpath(os.path.join(docs, html.unescape(m.group(1))))
        if not path.startswith(docs + os.sep):
            sys.exit(f"package: picture outside docs/: {m.group(1)}")
        with open(path, "rb") as f:
            data = base64.b64encode(f.read()).decode("ascii")
        return f'src="data:image/png;base64,{data}"'

    body = re.sub(r'src="([^":]+\.png)"', embed, body)
    if re.search(r'src="(?!data:)', body):
        sys.exit("package: a picture of the guide is not embedded")
    return ("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
            f"<title>ZevrinGPT {html.escape(version)} 使用说明</title>\n<style>{STYLE}</style>\n</head>\n"
            f"<body>\n{body}\n</body>\n</html>\n").encode("utf-8")


def without_time_stamp(dll):
    """strip writes its own time into the PE header (the link wrote none): put the 0 back and
    recompute the header's checksum, which covers it."""
    pe = int.from_bytes(dll[0x3C:0x40], "little")
    if dll[:2] != b"MZ" or dll[pe:pe + 4] != b"PE\0\0":
        sys.exit("package: the DLL is not a PE file")
    out = bytearray(dll)
    out[pe + 8:pe + 12] = bytes(4)
    at = pe + 24 + 64  # CheckSum in the optional header
    out[at:at + 4] = bytes(4)
    padded = bytes(out) + b"\0" * (len(out) % 2)
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    out[at:at + 4] = ((total & 0xFFFF) + len(out)).to_bytes(4, "little")
    return bytes(out)


def windows_text(text, encoding):
    lines = text.replace("\r\n", "\n").split("\n")
    return "\r\n".join(lines).encode(encoding)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", required=True)
    p.add_argument("--dll", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--stamp", type=int, required=True)
    p.add_argument("--out", required=True)
    a = p.parse_args()

    with open(a.dll, "rb") as f:
        dll = without_time_stamp(f.read())
    with open(os.path.join(a.source, "docs", "部署配置.ini.示例"), encoding="utf-8") as f:
        sample = windows_text(f.read(), "gbk")  # as Notepad saves it on a Chinese Windows
    with open(os.path.join(a.source, "CHANGELOG.md"), encoding="utf-8") as f:
        changelog = b"\xef\xbb\xbf" + windows_text(f.read(), "utf-8")
    entries = [
        ("ZevrinGPT.dll", dll),
        ("部署配置.ini.示例", sample),
        ("使用说明.html", guide_html(a.source, a.version)),
        ("更新日志.txt", changelog),
    ]
    # Zip times are local-time fields without a zone; the commit's UTC time keeps them the same everywhere.
    stamp = time.gmtime(max(a.stamp, 315532800))[:6]
    tmp = a.out + ".tmp"
    with zipfile.ZipFile(tmp, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, data in sorted(entries):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0  # MS-DOS: no Unix owner or mode bits
            info.external_attr = 0x20  # archive
            z.writestr(info, data, compresslevel=9)
    os.replace(tmp, a.out)


if __name__ == "__main__":
    main()
