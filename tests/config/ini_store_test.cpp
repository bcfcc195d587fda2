// The store under load, whichever the platform's: writers and readers of one file at once never see a
// torn file, no write is lost, and nothing is left beside the file.
#include "config/ini_store.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config_test_dir.h"

namespace zevrin::testing {
namespace {

// Four writer threads and three reader threads share one file, and the main thread checks the
// result after joining them all. A mismatch seen by a reader goes into an atomic counter that is
// judged at the end. Each writer has its own section, so the expected final content does not
// depend on how the threads interleave.
class IniStoreTest : public ConfigDirTest {};

TEST_F(IniStoreTest, ConcurrentWritersAndReadersOfOneFile) {
  const std::string path = dir_ + "shared.ini";
  const std::string big(600, 'v');
  // Written before any thread starts, so "fixed" is the first section and readers can expect it on
  // every pass.
  ASSERT_TRUE(WriteValue(path, "fixed", "sentinel", "here"));
  constexpr int kWriters = 4, kRounds = 30;
  std::atomic<int> writers_done{0};
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string section = "w" + std::to_string(w);
        WriteValue(path, section, "k" + std::to_string(i), big + std::to_string(i));
        WriteValue(path, section, "last", std::to_string(i));
        // Rounds 9, 19 and 29 remove k4, k14 and k24, so the file shrinks as well as grows under
        // the readers.
        if (i % 10 == 9) DeleteKey(path, section, "k" + std::to_string(i - 5));
      }
      ++writers_done;
    });
  }
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([&] {
      while (writers_done < kWriters) {
        if (ReadValue(path, "fixed", "sentinel", "<missing>") != "here") ++torn;
        std::vector<std::string> names = SectionNames(path);
        if (names.empty() || names[0] != "fixed") ++torn;
        std::string v = ReadValue(path, "w0", "k0", "");
        // Empty is allowed because w0 may not have written k0 yet; anything else must be all 600
        // 'v' characters followed by "0".
        if (!v.empty() && v != big + "0") ++torn;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  for (int w = 0; w < kWriters; ++w) {
    const std::string section = "w" + std::to_string(w);
    EXPECT_EQ(ReadValue(path, section, "last", ""), std::to_string(kRounds - 1));
    for (int i = 0; i < kRounds; ++i) {
      // Matches the writers' deletions: i - 5 for i = 9, 19, 29 gives 4, 14, 24.
      const bool deleted = i % 10 == 4;
      EXPECT_EQ(ReadValue(path, section, "k" + std::to_string(i), "<gone>"),
                deleted ? "<gone>" : big + std::to_string(i))
          << section << " k" << i;
    }
  }
  // No temporary file is left behind.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::u8path(GbkToUtf8(dir_)))) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace zevrin::testing
