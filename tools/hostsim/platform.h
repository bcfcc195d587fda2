// What hostsim needs from the operating system: loading the plug-in, the process heap, paths and
// the console. One variant file per platform.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace hostsim {

// The command line as UTF-8 texts (argv[0] excluded).
std::vector<std::string> Arguments(int argc, char** argv);

// The plug-in file beside the hostsim binary (UTF-8 path).
std::string DefaultPluginPath();

class Library {
 public:
  ~Library();
  bool Open(const std::string& utf8_path, std::string* error);
  void* Symbol(const char* name) const;  // the name's bytes as exported (GBK for 初始化)
  void Close();
  void Keep() { handle_ = nullptr; }  // stays loaded until the process ends

 private:
  void* handle_ = nullptr;
};

void* HeapAllocate(std::size_t bytes);
void HeapRelease(void* block);

std::string CurrentDirectory();  // UTF-8, without a trailing separator
char PathSeparator();
bool MakeDirectories(const std::string& utf8_path);
std::FILE* OpenFile(const std::string& utf8_path, const char* mode);
bool StdinIsTerminal();
// A scripted user for a scenario's panel opening: until `done` is set, closes the plug-in's settings
// window as soon as it shows and cancels any message box the plug-in opens. Windows only (elsewhere
// the plug-in has no windows); runs on a thread of its own, joined by the returned guard.
class PanelCloser {
 public:
  PanelCloser();
  ~PanelCloser();
  PanelCloser(const PanelCloser&) = delete;
  PanelCloser& operator=(const PanelCloser&) = delete;

 private:
  struct State;
  State* state_ = nullptr;
};

// Console output of UTF-8 text (the Windows console needs its code page told).
void PrepareConsole();

}  // namespace hostsim
