// The tree behind JsonDocument: values in an arena owned by the document, objects with a name index
// once they grow, and the walks shared by the reader, the writer and the path operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zevrin {

enum class JsonKind : std::uint8_t { kNull, kReal, kInteger, kBoolean, kString, kArray, kObject };

struct JsonMember;

struct JsonValue {
  // string: char16_t[n]; number: char[n] (its source text); array: JsonValue[cap]; object:
  // JsonMember[cap], followed by the name index when cap >= kJsonIndexedCap.
  void* p = nullptr;
  std::uint32_t n = 0;    // length, count, or 1/0 for a boolean
  std::uint32_t cap = 0;  // room of an array or object
  JsonKind kind = JsonKind::kNull;
  bool sorted_index = false;  // object: its index is kept sorted by name instead of hashed

  const char16_t* str() const { return static_cast<const char16_t*>(p); }
  const char* num() const { return static_cast<const char*>(p); }
  JsonValue* items() const { return static_cast<JsonValue*>(p); }
  JsonMember* members() const { return static_cast<JsonMember*>(p); }
};

struct JsonMember {
  JsonValue value;  // first, so that a member's value leads back to its member
  const char16_t* name = nullptr;
  std::uint32_t name_len = 0;
};

// Objects with at least this much room carry an open-addressing index of 2 * cap slots (cap a power
// of two); smaller ones are searched by a scan, which is faster at that size. Names are hashed with
// a key drawn at random once per process, so nobody can pick names that collide; should a name still
// need more than kJsonMaxProbe slots, the object's index becomes a list sorted by name instead, so
// that no input makes member lookup slower than a binary search.
constexpr std::uint32_t kJsonIndexedCap = 16;
constexpr std::uint32_t kJsonMaxProbe = 64;

class JsonArena {
 public:
  JsonArena() = default;
  JsonArena(const JsonArena&) = delete;
  JsonArena& operator=(const JsonArena&) = delete;

  // `align` is a power of two.
  void* Alloc(std::size_t bytes, std::size_t align = alignof(void*)) {
    std::size_t pad = (0 - reinterpret_cast<std::uintptr_t>(cur_)) & (align - 1);
    if (cur_ == nullptr || pad + bytes > left_) return AllocSlow(bytes, align);
    char* p = cur_ + pad;
    cur_ = p + bytes;
    left_ -= pad + bytes;
    return p;
  }
  // Gives back the unused end of the latest allocation.
  void Shrink(void* p, std::size_t old_bytes, std::size_t new_bytes);
  // Frees everything but the largest block, which is kept for the next tree.
  void Clear();
  // On an empty arena, the first block is of exactly `bytes`.
  void Reserve(std::size_t bytes);
  std::size_t Allocated() const { return allocated_; }
  void Swap(JsonArena& o) noexcept {
    blocks_.swap(o.blocks_);
    std::swap(cur_, o.cur_);
    std::swap(left_, o.left_);
    std::swap(next_size_, o.next_size_);
    std::swap(allocated_, o.allocated_);
  }

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size;
  };
  void NewBlock(std::size_t min_bytes, bool exact = false);
  void* AllocSlow(std::size_t bytes, std::size_t align);
  std::vector<Block> blocks_;
  char* cur_ = nullptr;
  std::size_t left_ = 0;
  std::size_t next_size_ = 4096;
  std::size_t allocated_ = 0;
};

// An open container while parsing.
enum class JsonExpect : std::uint8_t;  // what may come next; defined by the parser
struct JsonParseFrame {
  std::uint32_t start;  // its first entry on the item stack
  JsonKind kind;
  JsonExpect expect;
};

struct JsonStore {
  JsonArena arena;
  // The parser's stacks, kept between loads so that small documents cost no allocation.
  std::vector<JsonParseFrame> frames;
  std::vector<JsonMember> items;
  JsonValue root;
  bool has_root = false;
  std::size_t garbage = 0;  // arena bytes no longer reachable after changes
};

std::uint32_t JsonNameHash(const char16_t* s, std::uint32_t n);
// Tests only: replaces the name hash (nullptr restores the keyed one). Returns the previous.
using JsonNameHashFunction = std::uint32_t (*)(const char16_t* s, std::uint32_t n);
JsonNameHashFunction SetJsonNameHashForTest(JsonNameHashFunction hash);
// Position of the member of that name, or -1.
long long JsonFindMember(const JsonValue& obj, const char16_t* name, std::uint32_t len);
// Lays out `count` members as an object's content: a repeated name keeps the first place and takes
// the later value; builds the index when the object is big enough.
void JsonBuildObject(JsonArena& arena, JsonValue& obj, const JsonMember* src, std::uint32_t count);
void JsonBuildArray(JsonArena& arena, JsonValue& arr, const JsonValue* src, std::uint32_t count);

// The compact text of a value, appended as GBK.
void JsonWrite(const JsonValue& v, std::string& out);

// Parses GBK JSON text into `root` (content in `arena`). Returns 0 or a JsonError; `stop` is the byte
// offset where parsing stopped.
int JsonParse(std::string_view gbk, JsonStore& store, JsonValue& root, std::size_t& stop);

}  // namespace zevrin
