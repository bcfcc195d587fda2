#!/usr/bin/env python3
"""Every text the plug-in writes to the host's log has an entry in the guide's 常见问题 tables.

Log lines: each call `.输出日志(` in src/ is read back to the literal parts of its first argument.
Named constants (`kName[] = "..."`) are looked up across src/; an argument without literals is
followed to the local variable it was built in, or, when it is a parameter of the enclosing
function, to that function's callers in the same file (the leading open part only: the rest is the
line's variable detail). Some row of a 常见问题 table must hold every
literal part of a line in its first cell (variable parts are written <…> there).

Failure causes: the literals of the functions in CAUSE_FUNCTIONS and of every `cause =`/`cause +=`
statement end up after "对话无回答…：" in the log; each must appear somewhere in those tables.

A log call whose text cannot be found fails too, naming its file and line: give the text a literal
or a named constant. Usage: guide_log_texts.py SRC_DIR GUIDE.md
"""

import os
import re
import sys

CAUSE_FUNCTIONS = {"TransportFailure", "FailureCause", "FailureReason"}
LOG_CALL = "输出日志"
EDGE = " \t\r\n.,;:!?()[]<>\"'`%/-_=+*：，。；！？（）【】、“”…"

TOKEN = re.compile(
    r'(?P<comment>//[^\n]*|/\*.*?\*/)'
    r'|(?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")'
    r"|(?P<char>'(?:\\.|[^'\\\n])+')"
    r'|(?P<ident>[A-Za-z_\u0080-\uffff][A-Za-z0-9_\u0080-\uffff]*)'
    r'|(?P<number>[0-9][0-9A-Za-z_.]*)'
    r'|(?P<op>->|::|\+=|==|!=|<=|>=|&&|\|\||[^\s])', re.S)


class Tok:
    __slots__ = ("kind", "text", "line")

    def __init__(self, kind, text, line):
        self.kind, self.text, self.line = kind, text, line


def tokenize(source):
    out = []
    for m in TOKEN.finditer(source):
        kind = m.lastgroup
        if kind == "comment":
            continue
        text = m.group(kind)
        if kind == "string":
            text = text[text.index('"') + 1:-1]
        out.append(Tok(kind, text, source.count("\n", 0, m.start()) + 1))
    return out


def normalise(fragment):
    return fragment.strip(EDGE)


class Source:
    def __init__(self, path, rel):
        self.rel = rel
        with open(path, encoding="utf-8") as f:
            self.toks = tokenize(f.read())
        self.functions = self._functions()

    def _functions(self):
        """(name, params, body_start, body_end) of every function body at namespace level."""
        toks, result, i = self.toks, [], 0
        scopes = []  # True for each open namespace (or extern "C") brace
        while i < len(toks):
            t = toks[i].text
            if t == "}":
                if scopes:
                    scopes.pop()
            elif t == "{":
                j = i - 1
                while j >= 0 and toks[j].text in ("const", "noexcept", "override"):
                    j -= 1
                if toks[j].text == ")" and all(scopes):
                    open_ = match_back(toks, j)
                    if open_ > 0 and toks[open_ - 1].kind == "ident":
                        end = match_forward(toks, i)
                        names = [param_name(toks, a, b) for a, b in split_args(toks, open_ + 1, j)]
                        result.append((toks[open_ - 1].text, names, i, end))
                        i = end + 1
                        continue
                # namespace a {, namespace {, namespace a::b {, extern "C" {
                k = i - 1
                while k > 0 and (toks[k].kind == "ident" or toks[k].text == "::") and toks[k].text != "namespace":
                    k -= 1
                scopes.append(toks[k].text == "namespace" or toks[i - 1].kind == "string")
            i += 1
        return result

    def enclosing(self, index):
        for f in self.functions:
            if f[2] < index < f[3]:
                return f
        return None


def match_back(toks, close):
    depth = 0
    for k in range(close, -1, -1):
        if toks[k].text == ")":
            depth += 1
        elif toks[k].text == "(":
            depth -= 1
            if depth == 0:
                return k
    return -1


def match_forward(toks, open_):
    pairs = {"(": ")", "{": "}", "[": "]"}
    want = pairs[toks[open_].text]
    depth = 0
    for k in range(open_, len(toks)):
        if toks[k].text == toks[open_].text:
            depth += 1
        elif toks[k].text == want:
            depth -= 1
            if depth == 0:
                return k
    return len(toks) - 1


def split_args(toks, start, end):
    """(begin, end) token ranges of the comma-separated arguments in toks[start:end]."""
    args, depth, begin = [], 0, start
    for k in range(start, end):
        t = toks[k].text
        if t in "([{":
            depth += 1
        elif t in ")]}":
            depth -= 1
        elif t == "," and depth == 0:
            args.append((begin, k))
            begin = k + 1
    if begin < end:
        args.append((begin, end))
    return args


def param_name(toks, a, b):
    for k in range(a, b):
        if toks[k].text == "=":
            b = k
            break
    names = [toks[k].text for k in range(a, b) if toks[k].kind == "ident"]
    return names[-1] if names else ""


def constants(sources):
    """kName[] = "..." and kName = "..." across the sources."""
    found = {}
    for s in sources:
        t = s.toks
        for k in range(len(t) - 3):
            if t[k].kind != "ident" or not re.match(r"k[A-Z]", t[k].text):
                continue
            j = k + 1
            if t[j].text == "[" and t[j + 1].text == "]":
                j += 2
            if t[j].text != "=" or t[j + 1].kind != "string":
                continue
            j += 1
            value = ""
            while j < len(t) and t[j].kind == "string":
                value += t[j].text
                j += 1
            found.setdefault(t[k].text, value)
    return found


class Resolver:
    def __init__(self, sources):
        self.sources = sources
        self.consts = constants(sources)

    def fragments(self, src, a, b):
        """The literal parts of toks[a:b] and the identifiers it leaves open."""
        toks, frags, idents = src.toks, [], []
        k = a
        while k < b:
            t = toks[k]
            if t.kind == "string":
                frags.append(t.text)
            elif t.kind == "ident":
                called = k + 1 < b and toks[k + 1].text in ("(", "::")
                member = k > a and toks[k - 1].text in (".", "->", "::")
                if t.text in self.consts and not member:
                    frags.append(self.consts[t.text])
                elif not called and not member:
                    idents.append((t.text, k))
            k += 1
        return [f for f in (normalise(x) for x in frags) if f], idents

    def variants(self, src, a, b, depth=0):
        """Each way toks[a:b] may read: (fragments, line of the text's origin); [] where nothing is known."""
        frags, idents = self.fragments(src, a, b)
        if frags or depth > 4:
            return [(frags, src.toks[a].line if a < len(src.toks) else 0)]
        fn = src.enclosing(a)
        result = []
        # Only the leading open part says what the line is; the rest is the variable detail.
        for name, at in idents[:1]:
            if fn and name in fn[1]:
                result += self.from_callers(src, fn[0], fn[1].index(name), depth)
            elif fn:
                result += self.from_local(src, fn, name, at, depth)
        return result or [([], src.toks[a].line)]

    def from_local(self, src, fn, name, before, depth):
        toks, out = src.toks, []
        for k in range(fn[2], before):
            if toks[k].text != name or toks[k - 1].text in (".", "->"):
                continue
            nxt = toks[k + 1].text
            if nxt in ("=", "+="):
                end = k + 2
                while end < fn[3] and toks[end].text != ";":
                    end += 1
                out += self.variants(src, k + 2, end, depth + 1)
        return out

    def from_callers(self, src, function, index, depth):
        toks, out = src.toks, []
        for k in range(len(toks) - 1):
            if toks[k].text != function or toks[k + 1].text != "(" or toks[k - 1].text in (".", "->", "::"):
                continue
            if any(f[0] == function and f[2] > k and f[2] - k < 40 and k > 0 and toks[k - 1].kind == "ident"
                   for f in src.functions):
                continue  # the definition itself
            close = match_forward(toks, k + 1)
            args = split_args(toks, k + 2, close)
            if index < len(args):
                out += self.variants(src, args[index][0], args[index][1], depth + 1)
        return out


def log_sites(sources, resolver):
    """(file, line of the call, [(fragments, line)]) of every log call."""
    sites = []
    for s in sources:
        t = s.toks
        for k in range(1, len(t) - 1):
            if t[k].text == LOG_CALL and t[k - 1].text in (".", "->") and t[k + 1].text == "(":
                close = match_forward(t, k + 1)
                args = split_args(t, k + 2, close)
                if not args:
                    continue
                sites.append((s.rel, t[k].line, resolver.variants(s, *args[0])))
    return sites


def cause_fragments(sources, resolver):
    found = []
    for s in sources:
        t = s.toks
        for name, _, start, end in s.functions:
            if name in CAUSE_FUNCTIONS:
                found += [(f"{s.rel}:{t[k].line}", normalise(t[k].text))
                          for k in range(start, end) if t[k].kind == "string"]
        for k in range(1, len(t) - 1):
            if t[k].text == "cause" and t[k + 1].text in ("=", "+="):
                end = k + 2
                while end < len(t) and t[end].text != ";":
                    end += 1
                frags, _ = resolver.fragments(s, k + 2, end)
                found += [(f"{s.rel}:{t[k].line}", f) for f in frags]
    seen, unique = set(), []
    for where, f in found:
        if f and not f.isdigit() and f not in seen:
            seen.add(f)
            unique.append((where, f))
    return unique


def guide_rows(path):
    """First cells and all text of the tables under the 常见问题 heading."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    rows, inside, level = [], False, 0
    for line in lines:
        m = re.match(r"^(#+)\s+(.*)", line)
        if m:
            if inside and len(m.group(1)) <= level:
                inside = False
            if "常见问题" in m.group(2):
                inside, level = True, len(m.group(1))
            continue
        if inside and line.lstrip().startswith("|"):
            cells = [c.strip().replace("`", "") for c in line.strip().strip("|").split("|")]
            if cells and not re.fullmatch(r"[-: ]*", cells[0]):
                rows.append(cells)
    return rows


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    src_dir, guide = argv[1], argv[2]
    sources = []
    for root, _, files in os.walk(src_dir):
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                path = os.path.join(root, name)
                sources.append(Source(path, os.path.relpath(path, src_dir)))
    resolver = Resolver(sources)
    rows = guide_rows(guide)
    if not rows:
        print(f"{guide}: no 常见问题 table")
        return 1
    first_cells = [r[0] for r in rows]
    all_text = "\n".join(" ".join(r) for r in rows)
    problems, lines_checked = [], 0
    for rel, call_line, variants in log_sites(sources, resolver):
        for frags, line in variants:
            lines_checked += 1
            where = f"{rel}:{line}" + (f" (written at line {call_line})" if line != call_line else "")
            if not frags:
                problems.append(f"{where}: cannot tell what this log call writes; "
                                "give it a literal or a named constant (kName[] = \"...\")")
            elif not any(all(f in cell for f in frags) for cell in first_cells):
                problems.append(f"{where}: no 常见问题 row for the log text {' … '.join(frags)}")
    causes = cause_fragments(sources, resolver)
    for where, frag in causes:
        if frag not in all_text:
            problems.append(f"{where}: the failure cause \"{frag}\" is not explained under 常见问题")
    for p in problems:
        print(p)
    print(f"{lines_checked} log texts, {len(causes)} cause texts, {len(rows)} rows: "
          + ("all explained" if not problems else f"{len(problems)} missing"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
