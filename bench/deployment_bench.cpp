// One deployment value per message: the value kept in memory (a metadata look per call) next to
// reading it through the INI store, which opens and parses the file at every call.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/deployment.h"
#include "config/ini_store.h"
#include "config/paths.h"
#include "formats/codec.h"

namespace zevrin {
namespace {

struct DeployDir {
  DeployDir() {
    namespace fs = std::filesystem;
    root = fs::temp_directory_path() / "zevrin_deployment_bench";
    fs::remove_all(root);
    fs::create_directories(root);
    SetDataDirectory(Utf8ToGbk(root.u8string()) + "/");
    std::string text = u8"[接口]\r\n";
    for (int i = 1; i <= 10; ++i) text += std::to_string(i) + u8"=https://api.example/v" + std::to_string(i) + "\r\n";
    text += u8"[密钥]\r\n1=sk-0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCD\r\n";
    text += u8"[对话]\r\n总时限秒数=180\r\n每分钟条数=20\r\n[公告]\r\n链接=https://share.example/abcdefgh\r\n";
    // GBK, so that the INI store finds the value too.
    std::ofstream(root / fs::u8path(u8"部署配置.ini"), std::ios::binary) << Utf8ToGbk(text);
  }
  ~DeployDir() { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

DeployDir& Dir() {
  static DeployDir dir;
  return dir;
}

void BM_KeptInMemory(benchmark::State& state) {
  Dir();
  const std::string section = Utf8ToGbk(u8"对话"), key = Utf8ToGbk(u8"总时限秒数");
  if (ReadDeploymentValue(section, key, "") != "180") state.SkipWithError("value not found");
  for (auto _ : state) benchmark::DoNotOptimize(ReadDeploymentValue(section, key, "180"));
}
BENCHMARK(BM_KeptInMemory);

void BM_ReadThroughIniStore(benchmark::State& state) {
  Dir();
  const std::string path = SettingPath(kDeploymentFile);
  const std::string section = Utf8ToGbk(u8"对话"), key = Utf8ToGbk(u8"总时限秒数");
  if (ReadValue(path, section, key, "") != "180") state.SkipWithError("value not found");
  for (auto _ : state) benchmark::DoNotOptimize(ReadValue(path, section, key, "180"));
}
BENCHMARK(BM_ReadThroughIniStore);

}  // namespace
}  // namespace zevrin
BENCHMARK_MAIN();
