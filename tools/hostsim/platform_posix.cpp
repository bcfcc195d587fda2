// POSIX variant of hostsim's platform: dlopen, malloc as the process heap, UTF-8 paths.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform.h"

namespace hostsim {

// Implements the platform functions directly on POSIX calls, where paths and arguments pass
// through as plain bytes without conversion. Library owns one dlopen handle at a time, and a null
// handle means nothing is loaded, so Close can be repeated.
std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

std::string DefaultPluginPath() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so the text is built from the returned length; on failure the
  // directory stays ".".
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string dir = ".";
  if (n > 0) {
    std::string exe(buf, static_cast<std::size_t>(n));
    std::size_t slash = exe.rfind('/');
    if (slash != std::string::npos) dir = exe.substr(0, slash);
  }
  return dir + "/ZevrinGPT.so";
}

Library::~Library() { Close(); }

bool Library::Open(const std::string& utf8_path, std::string* error) {
  Close();
  // RTLD_NOW makes unresolved symbols fail here and not at a later call.
  handle_ = ::dlopen(utf8_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = ::dlerror();
    *error = e ? e : "dlopen failed";
    return false;
  }
  return true;
}

void* Library::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

void Library::Close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

// Blocks come zeroed, and a request for 0 bytes still gets a block of 1.
void* HeapAllocate(std::size_t bytes) { return std::calloc(1, bytes == 0 ? 1 : bytes); }
void HeapRelease(void* block) { std::free(block); }

std::string CurrentDirectory() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

char PathSeparator() { return '/'; }

bool MakeDirectories(const std::string& path) {
  // Starting at 1 skips a leading slash: "/a/b" creates "/a", then "/a/b". Existing parts are
  // accepted.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

std::FILE* OpenFile(const std::string& utf8_path, const char* mode) { return std::fopen(utf8_path.c_str(), mode); }

bool StdinIsTerminal() { return ::isatty(0) != 0; }

void PrepareConsole() {}

// No thread is started and state_ stays null.
PanelCloser::PanelCloser() = default;
PanelCloser::~PanelCloser() = default;

}  // namespace hostsim
