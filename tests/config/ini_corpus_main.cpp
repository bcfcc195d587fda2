// Runs one corpus of INI files and operations through IniStore and writes what came back as a
// transcript; with a reference transcript it compares the two line by line (exit 1 on a difference).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "config/ini_store.h"
#include "formats/codec.h"
#include "formats/gbk_text.h"

namespace {

using zevrin::GbkToUtf8;
using zevrin::Utf8ToGbk;

// Turns each call on the store into one line of text, so that two runs, or two builds of the
// store, can be compared as plain text. RunCorpus drives a Corpus, whose methods act on files
// under one work directory and append the operation and its result to a shared stream. Order
// matters throughout: files stay in place between calls, so a later line often depends on earlier
// writes and deletes. Values go through Digest and Show, which keep the transcript short and
// printable. main empties the directory before the run and removes it afterwards, so its name must
// not belong to anything worth keeping.
constexpr char kWork[] = "ini_corpus_work";

std::string G(std::string_view utf8) { return Utf8ToGbk(utf8); }

// GBK shown readably: ASCII as is, valid double-byte characters as UTF-8, everything else escaped.
std::string Show(std::string_view t) {
  std::string out;
  for (std::size_t i = 0; i < t.size();) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    // The pair is tested before the single byte, so a character whose second byte equals a
    // backslash is not split and escaped.
    if (zevrin::gbk::IsLeadByte(c) && i + 1 < t.size()) {
      std::string one(t.substr(i, 2));
      std::string u = GbkToUtf8(one);
      // A pair counts as a character only if it converts to UTF-8 and back to the same two bytes.
      // Otherwise just the first byte is escaped and the second is looked at afresh.
      if (!u.empty() && Utf8ToGbk(u) == one && u != "?") {
        out += u;
        i += 2;
        continue;
      }
    }
    char buf[8];
    if (c == '\\') {
      // Doubled so that a literal backslash in the data cannot be mistaken for the start of an
      // escape: byte 01 shows as \x01, while the four characters \x01 show as \\x01.
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
    ++i;
  }
  return out;
}

// Short text is shown whole; longer text becomes its length, a 32-bit FNV-1a hash and the first
// and last 40 bytes. The hash exposes a change in the middle that the two ends would hide. The
// limit has to be at least 39, because the tail starts at the size minus 40.
std::string Digest(std::string_view t, std::size_t whole = 160) {
  if (t.size() <= whole) return "\"" + Show(t) + "\"";
  std::uint32_t h = 2166136261u;
  // The cast keeps bytes from 80 up positive where char is signed; sign extension would otherwise
  // change the hash between platforms.
  for (char c : t) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  char buf[64];
  std::snprintf(buf, sizeof buf, "<%zu bytes fnv %08X> ", t.size(), static_cast<unsigned>(h));
  // The cuts count bytes, not characters, so a double-byte character may be halved. For one ASCII
  // letter followed by two-byte characters, the head holds the letter, 19 characters and a lone
  // first byte, which Show escapes.
  return buf + ("\"" + Show(t.substr(0, 40)) + "\"...\"" + Show(t.substr(t.size() - 40)) + "\"");
}

std::string PathOf(std::string_view name) { return std::string(kWork) + "/" + std::string(name); }

class Corpus {
 public:
  void Case(std::string_view title) { out_ << "== " << title << "\n"; }

  // Lays a file down byte for byte (ASCII names only: the driver's own file access is narrow).
  void Raw(std::string_view name, std::string_view bytes) {
    std::ofstream f(PathOf(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out_ << "raw " << name << " " << Digest(bytes) << "\n";
  }

  // The default is logged beside the result, so a value that was found can be told from a
  // fallback. The odd text "<d>" also keeps a missing key apart from an empty value.
  void Read(std::string_view file, std::string_view section, std::string_view key,
            std::string_view def = "<d>") {
    std::string v = zevrin::ReadValue(PathOf(file), section, key, def);
    out_ << "read " << Show(file) << " [" << Show(section) << "] " << Show(key) << " def " << Digest(def)
         << " -> " << Digest(v) << "\n";
  }

  // Takes the path as given, without PathOf, so that blanks and control bytes at its very start
  // reach the store.
  void ReadPath(std::string_view path, std::string_view section, std::string_view key) {
    std::string v = zevrin::ReadValue(path, section, key, "<d>");
    out_ << "readpath \"" << Show(path) << "\" [" << Show(section) << "] " << Show(key) << " -> "
         << Digest(v) << "\n";
  }

  void Write(std::string_view file, std::string_view section, std::string_view key, std::string_view value) {
    bool ok = zevrin::WriteValue(PathOf(file), section, key, value);
    out_ << "write " << Show(file) << " [" << Show(section) << "] " << Show(key) << " = " << Digest(value)
         << " -> " << ok << "\n";
  }

  void DelKey(std::string_view file, std::string_view section, std::string_view key) {
    bool ok = zevrin::DeleteKey(PathOf(file), section, key);
    out_ << "delkey " << Show(file) << " [" << Show(section) << "] " << Show(key) << " -> " << ok << "\n";
  }

  void DelSection(std::string_view file, std::string_view section) {
    bool ok = zevrin::DeleteSection(PathOf(file), section);
    out_ << "delsection " << Show(file) << " [" << Show(section) << "] -> " << ok << "\n";
  }

  void List(std::string_view file, bool summary = false) {
    std::vector<std::string> names = zevrin::SectionNames(PathOf(file));
    out_ << "list " << Show(file) << " -> " << names.size();
    if (summary) {
      std::size_t bytes = 0;
      // Adds one byte per name on top of its length: two names of 3 and 4 bytes count as 9.
      for (auto& n : names) bytes += n.size() + 1;
      out_ << " names, " << bytes << " bytes";
      if (!names.empty()) out_ << ", last " << Digest(names.back());
    } else {
      for (auto& n : names) out_ << " [" << Show(n) << "]";
    }
    out_ << "\n";
  }

  void Dump(std::string_view name) {
    std::ifstream f(PathOf(name), std::ios::binary);
    // A file that does not exist gets a line of its own, distinct from an empty file, which shows
    // as "". The delete cases rely on this difference.
    if (!f) {
      out_ << "file " << name << " missing\n";
      return;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    // The limit of 1000 bytes, against the usual 160, lets the small files of the corpus appear in
    // full, line ends included.
    out_ << "file " << name << " " << Digest(ss.str(), 1000) << "\n";
  }

  std::string Text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// Records behaviour without judging it: no result is checked here, only written down. Adding,
// removing or moving a call changes the transcript, so a reference made earlier no longer matches.
void RunCorpus(Corpus& c) {
  c.Case("lookups: case, leading controls, trailing blanks, empty names, defaults");
  c.Raw("basic.ini", "[Sec]\r\nkey=value\r\n[Other]\r\nkey=other\r\n");
  c.Read("basic.ini", "Sec", "key");
  c.Read("basic.ini", "sEC", "KEY");
  c.Read("basic.ini", "other", "Key");
  c.Read("basic.ini", "Sec", "missing", "dflt");
  c.Read("basic.ini", "Nope", "key", "dflt");
  c.Read("basic.ini", " Sec", "  key");
  c.Read("basic.ini", "\x01\x1f" "Sec", "\tkey");
  c.Read("basic.ini", "Sec ", "key \t");
  c.Read("basic.ini", "S ec", "key");
  c.Read("basic.ini", "", "key");
  c.Read("basic.ini", "Sec", "");
  c.Read("basic.ini", " \x02 ", "key");
  c.Read("basic.ini", "Sec", "\x7f" "key");
  c.Read("basic.ini", "Sec", "missing", "trail  ");
  c.Read("basic.ini", "Sec", "missing", "  lead");
  c.Read("basic.ini", "Sec", "missing", "\"quoted\"");
  c.Read("basic.ini", "Sec", "missing", "");
  // The same kinds of default as above, now with no file at all, to show whether trailing blanks
  // and quotes in a default are treated alike in both situations.
  c.Read("missing.ini", "Sec", "key", "dflt");
  c.Read("missing.ini", "Sec", "key", "trail  ");
  c.Read("missing.ini", "Sec", "key", "\"quoted\"");
  c.ReadPath("  " + PathOf("basic.ini"), "Sec", "key");
  c.ReadPath(" \x03", "Sec", "key");
  c.ReadPath(std::string(kWork) + "/nodir/x.ini", "Sec", "key");

  c.Case("values: blanks, quotes, odd lines");
  c.Raw("values.ini",
        "[v]\r\n a = spaced value  \r\nq1=\"quoted\"\r\nq2=\"unbalanced\r\nq3='single'\r\nq4=\"\"\r\n"
        "q5=\"\r\nq6=\"a\"b\"\r\nq7= \" inner \" \r\nq8=\"mixed'\r\nq9='\r\ntab=\tx\t\r\n" +
        G(u8"fw=　开　\r\n") + "empty=\r\nnoeq\r\n=novalkey\r\nsemi;x=1\r\n;comment=2\r\n"
        "dup=first\r\ndup=second\r\n  indented=yes\r\nk==eq\r\nlone=a\rb\r\nctl=\x01v\x01\r\n"
        "eof=\x1a" "z\x1a\r\nname with space = v\r\nlone2=a\rb=c\r\ninner=a\tb  c\r\n" +
        G(u8"fwkey　=v\r\n") + "vt=\v\fv\v\f\r\ndupk=1\r\ndupk=2\r\n[\r\n]\r\nafter=brackets\r\n");
  // Key "b" has no line of its own: it exists only if a lone CR ends a line, as in "lone2=a", CR,
  // "b=c". Key "after" follows the two bracket lines, so reading it from "v" shows whether they
  // started another section.
  for (const std::string& k : std::vector<std::string>{"a", "q1", "q2", "q3", "q4", "q5", "q6", "q7", "q8", "q9", "tab", "fw", "empty", "noeq",
                        "", "semi;x", ";comment", "dup", "indented", "k", "lone", "b", "ctl", "eof",
                        "name with space", "name  with space", "b", "inner", "fwkey", G(u8"fwkey　"), "vt", "after"})
    c.Read("values.ini", "v", k);
  c.Read("values.ini", "v", "empty", "dflt");
  c.Read("values.ini", "v", "noeq", "dflt");
  c.Read("values.ini", "v", "missing", "trail\t ");
  c.Read("values.ini", "v", "missing", "'single'");
  // The key stands twice in the file, so the read after this single delete tells whether the
  // second line comes to light.
  c.DelKey("values.ini", "v", "dupk");
  c.Read("values.ini", "v", "dupk");
  c.Dump("values.ini");

  c.Case("section lines");
  // In GBK the second byte of 癩 is that of ']' and the second byte of 癨 that of a backslash, so a
  // byte-wise search for the closing bracket would stop inside the first name.
  c.Raw("sections.ini",
        "keyless=top\r\n[ spaced ]\r\nk=1\r\n[a]\r\nk=a1\r\n[A]\r\nk=A2\r\nx=only-second\r\n[]\r\nk=empty\r\n"
        "[b]junk\r\nk=b\r\n[c\r\nk=c\r\n[d]]\r\nk=d\r\n[e] ]\r\nk=e\r\n  [f]\r\nk=f\r\n" +
        G(u8"[中文节]\r\n键=值\r\n[癩]\r\nk=trail-bracket\r\n[癨\\]\r\nk=trail-backslash\r\n"));
  c.List("sections.ini");
  for (const char* s : {"spaced", " spaced ", "a", "A", "b", "b]junk", "c", "[c", "d", "d]", "e", "e] ", "f"})
    c.Read("sections.ini", s, "k");
  // Key x stands only under the second of two sections whose names differ in case, so this shows
  // whether a lookup goes on past the first match.
  c.Read("sections.ini", "a", "x");
  c.Read("sections.ini", "", "keyless");
  c.Read("sections.ini", G(u8"中文节"), G(u8"键"));
  c.Read("sections.ini", G(u8"癩"), "k");
  c.Read("sections.ini", G(u8"癨\\"), "k");
  c.Write("sections.ini", "a", "added", "1");
  c.Dump("sections.ini");

  c.Case("line ends");
  c.Raw("lf.ini", "[s]\nk=v\nk2=v2");
  c.Read("lf.ini", "s", "k");
  c.Read("lf.ini", "s", "k2");
  c.Raw("cr.ini", "[s]\rk=v\rk2=v2\r");
  c.Read("cr.ini", "s", "k");
  c.Read("cr.ini", "s", "k2");
  c.Raw("mixed.ini", "[s]\rk=v\r\nk2=v2\rk3=v3\n");
  c.Read("mixed.ini", "s", "k");
  c.Read("mixed.ini", "s", "k2");
  c.Read("mixed.ini", "s", "k3");
  c.Raw("blank.ini", "\r\n\r\n   \r\n[s]\r\n\r\nk=v\r\n\r\n");
  c.Read("blank.ini", "s", "k");
  c.List("blank.ini");
  c.Raw("empty.ini", "");
  c.Read("empty.ini", "s", "k");
  c.List("empty.ini");

  c.Case("long values");
  std::string x20000(20000, 'x');
  c.Write("long.ini", "s", "ascii", x20000);
  c.Read("long.ini", "s", "ascii");
  // The lengths step around 10240 bytes: 10239, then 10240 with the extra "z". The quoted values
  // below do the same with the quotes counted, at 10241 and 10240 bytes.
  std::string ascii10239(10239, 'y');
  c.Write("long.ini", "s", "exact", ascii10239);
  c.Read("long.ini", "s", "exact");
  c.Write("long.ini", "s", "over1", ascii10239 + "z");
  c.Read("long.ini", "s", "over1");
  std::string zhong;
  // Gives 5120 two-byte characters, 10240 bytes. A cut after 10239 bytes would halve the last one;
  // with the "a" put in front further down, the same cut would fall between two characters.
  for (int i = 0; i < 5120; ++i) zhong += G(u8"中");
  c.Write("long.ini", "s", "gbk", zhong);
  c.Read("long.ini", "s", "gbk");
  c.Write("long.ini", "s", "gbkodd", "a" + zhong);
  c.Read("long.ini", "s", "gbkodd");
  c.Write("long.ini", "s", "quoted", "\"" + x20000 + "\"");
  c.Read("long.ini", "s", "quoted");
  std::string q10239 = "\"" + std::string(10239, 'q') + "\"";
  c.Write("long.ini", "s", "quoted2", q10239);
  c.Read("long.ini", "s", "quoted2");
  std::string q10238 = "\"" + std::string(10238, 'r') + "\"";
  c.Write("long.ini", "s", "quoted3", q10238);
  c.Read("long.ini", "s", "quoted3");
  c.Read("long.ini", "s", "missing", x20000);

  c.Case("writes: create, replace, normalise");
  c.Write("w.ini", "Sec", "k1", "v1");
  c.Dump("w.ini");
  c.Write("w.ini", "Sec", "k2", "v2");
  c.Write("w.ini", "sec", "K1", "replaced");
  // The name begins with "Sec", so a comparison that stopped at the shorter name would put this
  // key in the wrong section.
  c.Write("w.ini", "Second", "k", "v");
  c.Dump("w.ini");
  c.Write("w.ini", "Sec", "k3", "  lead and trail  ");
  c.Dump("w.ini");
  c.Read("w.ini", "Sec", "k3");
  c.Write("w.ini", " ws ", " wk ", "spaced names");
  c.Dump("w.ini");
  c.Read("w.ini", "ws", "wk");
  // The value carries line breaks, a key and a section header. The reads, the list and the later
  // write of k4 show whether these become real lines of the file.
  c.Write("w.ini", "Sec", "multi", "line1\r\nline2=x\r\n[fake]\r\n");
  c.Read("w.ini", "Sec", "multi");
  c.Read("w.ini", "Sec", "line2");
  c.List("w.ini");
  c.Dump("w.ini");
  c.Write("w.ini", "Sec", "k4", "after multi");
  c.Dump("w.ini");
  c.Write("w.ini", "Sec", "lf", "a\nb");
  c.Write("w.ini", "Sec", "cr", "a\rb");
  c.Read("w.ini", "Sec", "lf");
  c.Read("w.ini", "Sec", "cr");
  c.Dump("w.ini");
  c.Write("w.ini", "Sec", "empty", "");
  c.Read("w.ini", "Sec", "empty");
  c.Write("w.ini", "Sec", "a=b", "eq in key");
  c.Read("w.ini", "Sec", "a=b");
  c.Read("w.ini", "Sec", "a");
  c.Write("w.ini", "Sec", "", "empty key");
  c.Write("w.ini", "", "top", "empty section");
  c.Dump("w.ini");
  c.Raw("messy.ini", "; head comment\r\n\r\n[s]  \r\n  k  =  v  \r\nnoeq\r\n\r\n[t]\nk=1\n");
  // Writes the value the key already has once blanks are dropped, so the dump tells whether such a
  // write touches the line and its neighbours.
  c.Write("messy.ini", "s", "k", "v");
  c.Dump("messy.ini");
  c.Write("messy.ini", "s", "new", "n");
  c.Dump("messy.ini");
  c.Raw("messy2.ini", "\r\n[s]  \r\n  k  =  v  \r\n");
  // Nothing matches, so any difference between the dump and the raw bytes comes from the rewrite
  // alone.
  c.DelSection("messy2.ini", "missing");
  c.Dump("messy2.ini");
  c.Raw("messy3.ini", "\r\n[s]  \r\n  k  =  v  \r\n");
  c.Write("messy3.ini", "s", "k", " v");
  c.Dump("messy3.ini");
  c.Raw("dupsec.ini", "[s]\r\nk=1\r\n[S]\r\nk=2\r\nj=3\r\n");
  c.Write("dupsec.ini", "s", "j", "new");
  c.Dump("dupsec.ini");
  c.Read("dupsec.ini", "s", "j");
  // The ends of a file's shape: the last section edited, its last key without a line end, one line.
  c.Raw("end.ini", "[a]\r\nk=1\r\n[b]\r\nk=2");
  c.Write("end.ini", "b", "k", "3");
  c.Dump("end.ini");
  c.Raw("end2.ini", "[a]\r\nk=1\r\n[b]\r\nk=2");
  // The last line has no line end; the new key must not run into "k=2", which the read of k
  // afterwards would reveal.
  c.Write("end2.ini", "b", "j", "4");
  c.Write("end2.ini", "a", "j", "5");
  c.Dump("end2.ini");
  c.Read("end2.ini", "b", "k");
  c.Raw("end3.ini", "[a]\nk=1\n[b]\nk=2");
  c.Write("end3.ini", "c", "k", "6");
  c.Dump("end3.ini");
  c.Raw("one.ini", "[s]");
  c.Write("one.ini", "s", "k", "v");
  c.Dump("one.ini");
  c.Raw("onekey.ini", "k=top");
  c.Read("onekey.ini", "", "k");
  c.Write("onekey.ini", "s", "k", "v");
  c.Dump("onekey.ini");
  c.Read("onekey.ini", "", "k");
  c.Raw("cronly.ini", "[a]\rk=1\r[b]\rk=2\r");
  c.Write("cronly.ini", "b", "k", "3");
  c.Dump("cronly.ini");
  c.Write(std::string("nodir/x.ini"), "s", "k", "v");
  c.Dump("nodir/x.ini");

  c.Case("deletes");
  c.Raw("d.ini", "[a]\r\nk=1\r\nj=2\r\n[b]\r\nk=3\r\n[c]\r\nk=4\r\n");
  c.DelKey("d.ini", "a", "K");
  c.Dump("d.ini");
  c.DelKey("d.ini", "a", "missing");
  c.DelKey("d.ini", "zz", "k");
  c.Dump("d.ini");
  c.DelSection("d.ini", "B");
  c.Dump("d.ini");
  c.DelSection("d.ini", "missing");
  c.Dump("d.ini");
  c.DelSection("d.ini", " c ");
  c.Dump("d.ini");
  c.List("d.ini");
  // Both deletes name a file that was never made; the dump shows whether deleting creates it.
  c.DelKey("gone.ini", "a", "k");
  c.DelSection("gone.ini", "a");
  c.Dump("gone.ini");
  c.Raw("d2.ini", "[a]\r\nk=1\r\n[A]\r\nk=2\r\n");
  c.DelSection("d2.ini", "a");
  c.Dump("d2.ini");
  c.Raw("d3.ini", "  [a]\r\n k = 1 \r\n\r\n");
  c.DelKey("d3.ini", "a", "zz");
  c.Dump("d3.ini");

  c.Raw("dend.ini", "[a]\r\nk=1\r\n[b]\r\nk=2\r\nj=3");
  c.DelKey("dend.ini", "b", "j");
  c.Dump("dend.ini");
  c.Read("dend.ini", "b", "k");
  c.DelSection("dend.ini", "b");
  c.Dump("dend.ini");
  c.Raw("dend2.ini", "[a]\r\nk=1");
  c.DelSection("dend2.ini", "a");
  c.Dump("dend2.ini");

  c.Case("section list limit");
  c.List("missing.ini");
  {
    std::string big;
    for (int i = 0; i < 3000; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "s%04d", i);
      // Each name is 99 bytes, "s0000" and 94 letters, so a full list sums to 3000 times 100, or
      // 300000 bytes. The names of the second file are 100 bytes but only 52 characters, giving
      // 303000 bytes, which separates a limit in bytes from one in characters.
      big += "[" + std::string(name) + std::string(94, 'n') + "]\r\nk=v\r\n";
    }
    c.Raw("big.ini", big);
    c.List("big.ini", true);
    std::string bigzh;
    for (int i = 0; i < 3000; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%04d", i);
      std::string n = name;
      for (int j = 0; j < 48; ++j) n += G(u8"节");
      bigzh += "[" + n + "]\r\nk=v\r\n";
    }
    c.Raw("bigzh.ini", bigzh);
    c.List("bigzh.ini", true);
  }

  c.Case("GBK names");
  // This file is written and read through the store alone; Raw and Dump open names narrowly and
  // are not used on it.
  std::string zh_file = G(u8"机器人配置.ini");
  c.Write(zh_file, "10001", G(u8"人设"), G(u8"温柔的伙伴（微笑）"));
  c.Write(zh_file, "10001", G(u8"对话模型"), G(u8"对话模型2"));
  c.Write(zh_file, G(u8"群聊"), G(u8"123456全部回复"), G(u8"开"));
  c.Read(zh_file, "10001", G(u8"人设"));
  c.Read(zh_file, "10001", G(u8"对话模型"));
  c.Read(zh_file, G(u8"群聊"), G(u8"123456全部回复"));
  // One digit more than the stored key, so a match by prefix would return the stored value instead
  // of the default.
  c.Read(zh_file, G(u8"群聊"), G(u8"1234567全部回复"), G(u8"关"));
  c.List(zh_file);
  c.Write(zh_file, G(u8"癩"), G(u8"癨"), G(u8"癧]\\"));
  c.Read(zh_file, G(u8"癩"), G(u8"癨"));
  c.DelKey(zh_file, "10001", G(u8"人设"));
  c.Read(zh_file, "10001", G(u8"人设"), G(u8"默认"));
  c.DelSection(zh_file, G(u8"群聊"));
  c.List(zh_file);
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  // Clears what an interrupted run left behind, since the cases for missing files need them
  // absent. The error code form does not throw when there is nothing to remove.
  std::filesystem::remove_all(kWork, ec);
  std::filesystem::create_directories(kWork);
  Corpus corpus;
  RunCorpus(corpus);
  std::string got = corpus.Text();
  std::filesystem::remove_all(kWork, ec);

  // Arguments: the reference transcript ("-" for none), then where to write this run's transcript.
  // Files, not stdout: the text mode of a Windows console would turn LF into CR LF.
  if (argc >= 3) std::ofstream(argv[2], std::ios::binary) << got;
  if (argc < 2 || std::string(argv[1]) == "-") return 0;
  std::ifstream f(argv[1], std::ios::binary);
  if (!f) {
    std::cerr << "no reference transcript " << argv[1] << "\n";
    return 1;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  std::string want = ss.str();
  // This comparison of all bytes decides the exit code; the loop below only explains a mismatch. A
  // reference lacking just its final line feed therefore still gives 1, though no line is printed.
  if (got == want) {
    std::cout << "transcript matches the reference\n";
    return 0;
  }
  std::istringstream gs(got), ws(want);
  std::string gl, wl;
  int line = 0, shown = 0;
  while (shown < 20) {
    bool g_ok = static_cast<bool>(std::getline(gs, gl));
    bool w_ok = static_cast<bool>(std::getline(ws, wl));
    if (!g_ok && !w_ok) break;
    ++line;
    if (!g_ok) gl = "<end>";
    if (!w_ok) wl = "<end>";
    if (gl != wl) {
      std::cerr << "line " << line << "\n  want: " << wl << "\n  got:  " << gl << "\n";
      ++shown;
    }
  }
  return 1;
}
