// Settings kept in memory are never stale: each way a file can change between two messages is seen
// by the next one, and readers on many threads meanwhile see only whole values.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "config/ini_store.h"
#include "config_test_dir.h"
#include "support/file_faults.h"

namespace zevrin::testing {
namespace {

namespace fs = std::filesystem;

class IniCacheTest : public ConfigDirTest {
 protected:
  std::string Path() const { return dir_ + "c.ini"; }
  fs::path Native() const { return fs::u8path(GbkToUtf8(Path())); }
  // A read as one message makes i
  std::string Message(const std::string& key = "k") {
    IniReadScope scope;
    return ReadValue(Path(), "s", key, "<none>");
  }
  // Puts the file's write time an hour back, on a whole second, so what is read from it is kep
  fs::file_time_type Age() {
    auto t = std::chrono::time_point_cast<std::chrono::seconds>(fs::file_time_type::clock::now() -
                                                                 std::chrono::hours(1));
    fs::last_write_time(Native(), t);
    return t;
  }
};

TEST_F(IniCacheTest, EveryChangeBetweenTwoMessagesIsSeen) {
  struct Case {
    const char* what;
    bool aged;  // the first read is kept in memory
    std::function<void(fs::file_time_type)> change;
    std::string expect;
  } cases[] = {
      {"edit in place, same size, same second", false,
       [this](fs::file_time_type) { WriteRaw("c.ini", "[s]\r\nk=new1\r\n"); }, "new1"},
      {"edit in place, same size, later", true,
       [this](fs::file_time_type) { WriteRaw("c.ini", "[s]\r\nk=new1\r\n"); }, "new1"},
      {"delete", true, [this](fs::file_time_type) { fs::remove(Native()); }, "<none>"},
      // Same size and time as well is a POSIX case: Wine's private-profile functions keep their own
      // copy of a file by name and write time, so under Wine that replacement goes unseen below us.
      {"replace by rename, same size", true,
       [this](fs::file_time_type) {
         WriteRaw("c.ini.new", "[s]\r\nk=new1\r\n");
         fs::rename(fs::u8path(GbkToUtf8(dir_ + "c.ini.new")), Native());
       },
       "new1"},
      {"write through the store", true,
       [this](fs::file_time_type) { EXPECT_TRUE(WriteValue(Path(), "s", "k", "new1")); }, "new1"},
      {"key deleted through the store", true,
       [this](fs::file_time_type) { EXPECT_TRUE(DeleteKey(Path(), "s", "k")); }, "<none>"},
      {"section deleted through the store", true,
       [this](fs::file_time_type) { EXPECT_TRUE(DeleteSection(Path(), "s")); }, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteRaw("c.ini", "[s]\r\nk=old1\r\n");
    fs::file_time_type old{};
    if (c.aged) old = Age();
    EXPECT_EQ(Message(), "old1");
    EXPECT_EQ(Message(), "old1");
    c.change(old);
    EXPECT_EQ(Message(), c.expect);
    fs::remove(Native());
  }
}

TEST_F(IniCacheTest, MissingFileThenCreatedAndSectionsListed) {
  EXPECT_EQ(Message(), "<none>");
  EXPECT_TRUE(SectionNames(Path()).empty());
  WriteRaw("c.ini", "[s]\r\nk=v\r\n");
  EXPECT_EQ(Message(), "v");
  Age();
  EXPECT_EQ(SectionNames(Path()), std::vector<std::string>{"s"});
  WriteRaw("c.ini", "[s]\r\nk=v\r\n[t]\r\n");
  EXPECT_EQ(SectionNames(Path()), (std::vector<std::string>{"s", "t"}));
}

// A kept value answers only the question it was read for: the same missing key with another default,
// and a section and key whose names run together alike, are questions of their own.
TEST_F(IniCacheTest, AKeptValueAnswersOnlyItsOwnQuestion) {
  FileFaults faults;
  faults.ChangeTimeFollowsWriteTime();  // the change time cannot be put back by hand
  WriteRaw("c.ini", "[s]\r\n1k=x\r\n[s1]\r\nk=y\r\n");
  Age();
  for (int round = 0; round < 2; ++round) {  // the second round is served from memory
    SCOPED_TRACE(round);
    EXPECT_EQ(ReadValue(Path(), "s", "missing", "a"), "a");
    EXPECT_EQ(ReadValue(Path(), "s", "missing", "b"), "b");
    EXPECT_EQ(ReadValue(Path(), "s", "1k", ""), "x");
    EXPECT_EQ(ReadValue(Path(), "s1", "k", ""), "y");
  }
}

// A write made during a message is seen by the rest of that message; each file is looked at once.
TEST_F(IniCacheTest, WriteInsideAMessageIsSeenAtOnce) {
  WriteRaw("c.ini", "[s]\r\nk=old1\r\nj=1\r\n");
  Age();
  EXPECT_EQ(Message(), "old1");
  IniReadScope scope;
  EXPECT_EQ(ReadValue(Path(), "s", "j", ""), "1");
  ASSERT_TRUE(WriteValue(Path(), "s", "k", "new1"));
  EXPECT_EQ(ReadValue(Path(), "s", "k", ""), "new1");
  EXPECT_EQ(ReadValue(Path(), "s", "j", ""), "1");
}

TEST_F(IniCacheTest, SixteenReadersAndOneWriter) {
  WriteRaw("c.ini", "[s]\r\nk=0\r\nfixed=here\r\n");
  Age();
  constexpr int kWrites = 60;
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 16; ++r) {
    readers.emplace_back([&] {
      int last = 0;
      while (!done.load()) {
        IniReadScope scope;
        if (ReadValue(Path(), "s", "fixed", "") != "here") ++wrong;
        const std::string v = ReadValue(Path(), "s", "k", "");
        const int n = v.empty() ? -1 : std::stoi(v);
        if (n < last || n > kWrites) ++wrong;  // never torn, never back in time
        last = n;
      }
      IniReadScope scope;
      if (ReadValue(Path(), "s", "k", "") != std::to_string(kWrites)) ++wrong;
    });
  }
  for (int i = 1; i <= kWrites; ++i) ASSERT_TRUE(WriteValue(Path(), "s", "k", std::to_string(i)));
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zevrin::testing
