#!/usr/bin/env python3
"""Opens the packaged guide in headless Chromium, as an operator opens 使用说明.html, and fails when a
picture does not show (natural size 0), an in-page link does not land on a heading, or the page is
wider than the window at 1,280 px. Keeps a screenshot of the top of the page.
   check_in_browser.py <使用说明.html> <screenshot.png>

A probe script is added to a copy of the page: at `load` it follows every in-page link as a click
does and writes what it found into the DOM, which Chromium's --dump-dom prints."""

import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

WIDTH = 1280
HEIGHT = 900
FINDINGS_ID = "zevrin-browser-findings"

PROBE = """<script>
window.addEventListener("load", () => {
  const found = {images: [], links: [], width: 0, wide: [], linksFollowed: 0};
  for (const img of document.images)
    if (!img.complete || img.naturalWidth === 0 || img.naturalHeight === 0)
      found.images.push(img.alt || img.src.slice(0, 60));
  const bottom = () => document.documentElement.scrollHeight - window.innerHeight;
  for (const a of document.querySelectorAll('a[href^="#"]')) {
    window.scrollTo(0, 0);
    a.click();  // the browser's own fragment navigation: its decoding, its choice of target
    found.linksFollowed++;
    const target = document.querySelector(":target");
    const top = target ? target.getBoundingClientRect().top : NaN;
    // At the top of the window, or as high as it can go when the page ends below it.
    const inView = Math.abs(top) <= 2 || (Math.abs(window.scrollY - bottom()) <= 2 && top >= 0 && top < window.innerHeight);
    if (!target || !/^H[1-6]$/.test(target.tagName) || !inView)
      found.links.push(a.getAttribute("href") + " -> " + (target ? target.tagName + " at " + Math.round(top) : "nothing"));
  }
  history.replaceState(null, "", location.pathname);
  window.scrollTo(0, 0);
  found.width = Math.max(document.documentElement.scrollWidth, document.body.scrollWidth);
  if (found.width > window.innerWidth)
    for (const e of document.body.querySelectorAll("*")) {
      const r = e.getBoundingClientRect();
      if (r.right > window.innerWidth + 1 && found.wide.length < 5)
        found.wide.push(e.tagName + " " + Math.round(r.right) + "px: " + (e.textContent || "").trim().slice(0, 40));
    }
  found.innerWidth = window.innerWidth;
  const out = document.createElement("pre");
  out.id = "%s";
  out.textContent = JSON.stringify(found);
  document.body.appendChild(out);
});
</script>
""" % FINDINGS_ID


def chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def run(browser, profile, args, timeout=90):
    # --no-sandbox: CI runs as root, where Chromium refuses its sandbox; the page is our own file.
    command = [browser, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--no-first-run",
               "--disable-extensions", f"--user-data-dir={profile}", f"--window-size={WIDTH},{HEIGHT}"] + args
    return subprocess.run(command, capture_output=True, timeout=timeout)


def main(page_path, shot_path):
    browser = chromium()
    if not browser:
        print("browser check: chromium is not installed (scripts/setup.sh installs it)")
        return 1
    page = open(page_path, encoding="utf-8").read()
    if "</body>" not in page:
        print("browser check: the page has no </body>")
        return 1
    problems = []
    with tempfile.TemporaryDirectory() as work:
        probe_page = os.path.join(work, "probe.html")
        with open(probe_page, "w", encoding="utf-8") as f:
            f.write(page.replace("</body>", PROBE + "</body>", 1))
        done = run(browser, os.path.join(work, "profile"), ["--virtual-time-budget=10000", "--dump-dom",
                                                             "file://" + probe_page])
        dom = done.stdout.decode("utf-8", "replace")
        m = re.search(r'<pre id="%s">(.*?)</pre>' % FINDINGS_ID, dom, re.S)
        if done.returncode != 0 or not m:
            print(f"browser check: chromium gave no findings (exit {done.returncode})")
            print(done.stderr.decode("utf-8", "replace")[-2000:])
            return 1
        found = json.loads(html.unescape(m.group(1)))
        for image in found["images"]:
            problems.append(f"a picture does not show: {image}")
        for link in found["links"]:
            problems.append(f"an in-page link does not land on a heading: {link}")
        if found["width"] > WIDTH:
            problems.append(f"the page is {found['width']} px wide in a {WIDTH} px window: " + "; ".join(found["wide"]))

        # The top of the page as it first shows, for people to look at.
        os.makedirs(os.path.dirname(os.path.abspath(shot_path)), exist_ok=True)
        if os.path.exists(shot_path):
            os.remove(shot_path)
        shot = run(browser, os.path.join(work, "profile-shot"), [f"--screenshot={os.path.abspath(shot_path)}",
                                                                  "file://" + os.path.abspath(page_path)])
        if shot.returncode != 0 or not os.path.exists(shot_path) or os.path.getsize(shot_path) == 0:
            problems.append(f"no screenshot written (exit {shot.returncode})")

    for p in problems:
        print("browser check:", p)
    if not problems:
        print(f"browser check: {found['linksFollowed']} in-page links land on headings, every picture shows, "
              f"{found['width']} px wide at {WIDTH}; screenshot {shot_path}")
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
