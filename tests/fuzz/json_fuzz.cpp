// libFuzzer target: JsonDocument::Load on any bytes, then its output read back, written again and
// compared, plus path reads and writes steered by the input's first bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  // The first byte splits off a path (up to 15 bytes) for the reads and writes.
  std::size_t path_len = size ? static_cast<std::uint8_t>(all[0]) % 16 : 0;
  if (path_len + 1 > size) path_len = 0;
  std::string_view path = size ? all.substr(1, path_len) : all;
  std::string_view text = size ? all.substr(1 + path_len) : all;

  zevrin::JsonDocument doc;
  int error = 0;
  std::size_t stop = 0;
  bool ok = doc.Load(text, &error, &stop);
  if (ok != (error == 0)) std::abort();
  if (stop > text.size()) std::abort();
  if (!ok) {
    if (error < -7 || error > -2) std::abort();
    if (doc.ToText() != (error == zevrin::kJsonEmptyInput ? doc.ToText() : "null")) std::abort();
    return 0;
  }
  std::string first = doc.ToText();
  (void)doc.TextAt(path);
  int count = doc.CountAt(path);
  for (int i = 0; i < count && i < 4; ++i) (void)doc.ChildAt(path, i).ToText();
  (void)doc.NameAt(path);

  // Output is read back; after one round (LF becomes CR LF, characters outside GBK become '?') it
  // stays the same.
  zevrin::JsonDocument again;
  if (!again.Load(first, &error)) std::abort();
  std::string second = again.ToText();
  zevrin::JsonDocument third;
  if (!third.Load(second, &error)) std::abort();
  if (third.ToText() != second) std::abort();

  if (!doc.SetText(path, text.substr(0, 8))) {
    // Only an absurd index in the path may refuse a write; a lone "]" also closes an index.
    if (path.find_first_of("[]") == std::string_view::npos) std::abort();
  }
  doc.Reset(path);
  (void)doc.ToText();
  return 0;
}
