// JsonDocument: the tree's storage, path lookup, the creating walk and the read operations.
#include "formats/json.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "formats/codec.h"
#include "formats/codec_tables.h"
#include "formats/json_model.h"

namespace zevrin {

// ---- arena ----------------------------------------------------------------------------------------

void JsonArena::NewBlock(std::size_t min_bytes, bool exact) {
  // An exact block holds just the bytes asked, with no room to spare. Otherwise the size starts at
  // next_size_ and doubles until the request fits, so one huge request gets its own large block
  // without pushing next_size_ up by more than the usual step.
  std::size_t size = exact ? min_bytes : next_size_;
  while (size < min_bytes) size *= 2;
  blocks_.push_back(Block{std::unique_ptr<char[]>(new char[size]), size});
  // Allocation goes on in the newest block alone; what was left of the block before it stays
  // unused until Clear. The members change after the block is stored, so a failed allocation
  // leaves the arena as it was.
  cur_ = blocks_.back().data.get();
  left_ = size;
  allocated_ += size;
  // Doubling the next block keeps the number of blocks small for large documents; it ends once the
  // size has reached 8 MiB.
  if (next_size_ < (std::size_t{8} << 20)) next_size_ *= 2;
}

void* JsonArena::AllocSlow(std::size_t bytes, std::size_t align) {
  // The extra `align` bytes leave room for padding at the start of the block, so the repeated
  // Alloc fits whatever address the block gets.
  NewBlock(bytes + align);
  return Alloc(bytes, align);
}

void JsonArena::Shrink(void* p, std::size_t old_bytes, std::size_t new_bytes) {
  // Space can be given back only by the latest allocation, whose end is the current position. For
  // an older one this does nothing, since other data already follows it.
  if (static_cast<char*>(p) + old_bytes == cur_) {
    cur_ -= old_bytes - new_bytes;
    left_ += old_bytes - new_bytes;
  }
}

void JsonArena::Reserve(std::size_t bytes) {
  // A first block of just the size asked: a small document then costs one small allocation, which
  // the allocator serves far faster than a page-sized one.
  if (left_ < bytes) NewBlock(bytes, blocks_.empty());
}

// Empties the arena but keeps its largest block for the next document, so reloading into the same
// object need not go back to the allocator. Pointers handed out before are dead after this: the
// kept block is filled again from its start.
void JsonArena::Clear() {
  if (blocks_.empty()) return;
  std::size_t keep = 0;
  for (std::size_t i = 1; i < blocks_.size(); ++i)
    if (blocks_[i].size > blocks_[keep].size) keep = i;
  Block b = std::move(blocks_[keep]);
  blocks_.clear();
  allocated_ = b.size;
  cur_ = b.data.get();
  left_ = b.size;
  blocks_.push_back(std::move(b));
}

// ---- objects and arrays ---------------------------------------------------------------------------

namespace {

inline bool SameName(const JsonMember& m, const char16_t* name, std::uint32_t len) {
  // A name of length 0 may have a null pointer (AppendMember stores one), which memcmp must not be
  // given; hence the length test first.
  return m.name_len == len && (len == 0 || std::memcmp(m.name, name, len * sizeof(char16_t)) == 0);
}

// Any total order serves the sorted index: by length, then by the bytes.
inline bool NameBefore(const char16_t* a, std::uint32_t a_len, const char16_t* b, std::uint32_t b_len) {
  if (a_len != b_len) return a_len < b_len;
  return a_len != 0 && std::memcmp(a, b, a_len * sizeof(char16_t)) < 0;
}

// The index lies right behind the `cap` member places in the same allocation. It exists only from
// kJsonIndexedCap on, and its place moves with `cap`, so `p` and `cap` must both be set before
// this is called.
inline std::uint32_t* IndexOf(const JsonValue& obj) {
  return reinterpret_cast<std::uint32_t*>(obj.members() + obj.cap);
}

// Starts from kJsonIndexedCap, so the result is never below it. Doubling keeps capacities fit for
// the `2 * cap - 1` mask of the hashed index.
std::uint32_t RoundUpPow2(std::uint32_t v) {
  std::uint32_t r = kJsonIndexedCap;
  while (r < v) r *= 2;
  return r;
}

// Room for `cap` members and, when indexed, the slots after them.
JsonMember* AllocMembers(JsonArena& arena, std::uint32_t cap) {
  std::size_t bytes = sizeof(JsonMember) * cap;
  // Two slots per member keep the hashed index at most half full. The memory comes uninitialised:
  // whoever uses the hashed form has to zero the slots first.
  if (cap >= kJsonIndexedCap) bytes += sizeof(std::uint32_t) * 2 * cap;
  return static_cast<JsonMember*>(arena.Alloc(bytes, alignof(JsonMember)));
}

constexpr std::uint32_t kProbeOverflow = 0xFFFFFFFFu;

// Puts member `pos` into the hashed index; gives the position of an earlier member of the same name
// instead when there is one, or kProbeOverflow when the name found no slot within the bound.
std::uint32_t HashInsert(const JsonValue& obj, std::uint32_t pos) {
  std::uint32_t* slots = IndexOf(obj);
  // Works as a modulo because the slot count is a power of two: a cap of 1024 gives 2048 slots and
  // the mask 2047. The same mask wraps the probe from the last slot to the first.
  const std::uint32_t mask = 2 * obj.cap - 1;
  // The member must already be written at `pos`, as its name is read from there; it need not be
  // counted in `n` yet.
  const JsonMember& m = obj.members()[pos];
  std::uint32_t h = JsonNameHash(m.name, m.name_len) & mask;
  for (std::uint32_t probe = 0; probe < kJsonMaxProbe; ++probe, h = (h + 1) & mask) {
    if (slots[h] == 0) {
      // Slots hold position + 1, which leaves 0 to mean empty; member 0 is stored as 1.
      slots[h] = pos + 1;
      return pos;
    }
    const JsonMember& other = obj.members()[slots[h] - 1];
    if (SameName(other, m.name, m.name_len)) return slots[h] - 1;
  }
  return kProbeOverflow;
}

// The first `count` members (distinct names) as a sorted index: slot k holds a member position.
void SortIndex(JsonValue& obj, std::uint32_t count) {
  // Overwrites whatever the hashed form had put here. Sorted slots hold plain positions without
  // the + 1, and just the first `count` slots mean anything, so `sorted_index` must be consulted
  // before a slot is read.
  std::uint32_t* slots = IndexOf(obj);
  const JsonMember* m = obj.members();
  for (std::uint32_t i = 0; i < count; ++i) slots[i] = i;
  std::sort(slots, slots + count, [m](std::uint32_t a, std::uint32_t b) {
    return NameBefore(m[a].name, m[a].name_len, m[b].name, m[b].name_len);
  });
  obj.sorted_index = true;
}

// First slot whose member's name is not before the given one.
std::uint32_t SortedLowerBound(const JsonValue& obj, std::uint32_t count, const char16_t* name, std::uint32_t len) {
  const std::uint32_t* slots = IndexOf(obj);
  const JsonMember* m = obj.members();
  // The 0u is a dummy: the comparison ignores its second argument and takes the wanted name from
  // the capture, because slots hold positions and not names.
  return static_cast<std::uint32_t>(
      std::lower_bound(slots, slots + count, 0u,
                       [&](std::uint32_t slot, std::uint32_t) {
                         return NameBefore(m[slot].name, m[slot].name_len, name, len);
                       }) -
      slots);
}

// Indexes member `pos`, whose name no earlier member has; members 0 .. pos - 1 are indexed.
void IndexAdd(JsonValue& obj, std::uint32_t pos) {
  if (!obj.sorted_index) {
    if (HashInsert(obj, pos) != kProbeOverflow) return;
    // Too many names crowd the same stretch of slots, so the object changes over to the sorted
    // form for good. The new member is already in place, hence `pos + 1` names to sort.
    SortIndex(obj, pos + 1);
    return;
  }
  const JsonMember& m = obj.members()[pos];
  std::uint32_t at = SortedLowerBound(obj, pos, m.name, m.name_len);
  std::uint32_t* slots = IndexOf(obj);
  // Opens a gap in name order. With pos 5 and at 2, slots 2 to 4 move to 3 to 5 and slot 2
  // receives 5. The ranges overlap, so this has to be memmove.
  std::memmove(slots + at + 1, slots + at, sizeof(std::uint32_t) * (pos - at));
  slots[at] = pos;
}

// Needed after the members have moved to a larger block: the slots are not copied along, and a new
// `cap` changes the mask and so the place of each hashed name. A sorted object stays sorted.
void RebuildIndex(JsonValue& obj) {
  if (obj.sorted_index) {
    SortIndex(obj, obj.n);
    return;
  }
  std::memset(IndexOf(obj), 0, sizeof(std::uint32_t) * 2 * obj.cap);
  for (std::uint32_t i = 0; i < obj.n; ++i) {
    if (HashInsert(obj, i) == kProbeOverflow) {
      SortIndex(obj, obj.n);
      return;
    }
  }
}

// The object's content from `count` parsed members with a sorted index: a repeated name keeps its
// first place and takes its last value.
void BuildSorted(JsonValue& obj, const JsonMember* src, std::uint32_t count) {
  std::vector<std::uint32_t> order(count);
  for (std::uint32_t i = 0; i < count; ++i) order[i] = i;
  // The sort must be stable: equal names then stay in source order, so a group's first entry is
  // the name's first occurrence and its last entry the last one.
  std::stable_sort(order.begin(), order.end(), [src](std::uint32_t a, std::uint32_t b) {
    return NameBefore(src[a].name, src[a].name_len, src[b].name, src[b].name_len);
  });
  std::vector<std::uint32_t> value_from(count, kProbeOverflow);  // set for each name's first member
  for (std::uint32_t g = 0; g < count;) {
    std::uint32_t e = g + 1;
    while (e < count && SameName(src[order[e]], src[order[g]].name, src[order[g]].name_len)) ++e;
    // For a:1, b:2, a:3 the order is 0, 2, 1. Group a sets value_from[0] = 2, group b sets
    // value_from[1] = 1, and value_from[2] keeps the marker. The result is a:3, b:2.
    value_from[order[g]] = order[e - 1];
    g = e;
  }
  JsonMember* out = obj.members();
  // Throws away what the hashed attempt had collected and starts over from `src`, which that
  // attempt left untouched.
  obj.n = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Still marked means a repeat of an earlier name; its value has been taken into account
    // through the first occurrence.
    if (value_from[i] == kProbeOverflow) continue;
    out[obj.n] = src[i];
    out[obj.n].value = src[value_from[i]].value;
    ++obj.n;
  }
  SortIndex(obj, obj.n);
}

// The keyed hash: SipHash-1-3 over the name's UTF-16 code units, with a key drawn once per process.
struct HashKey {
  std::uint64_t k0, k1;
};

HashKey DrawHashKey() {
  std::uint64_t a = 0, b = 0;
  try {
    std::random_device device;
    a = (std::uint64_t{device()} << 32) ^ device();
    b = (std::uint64_t{device()} << 32) ^ device();
  } catch (...) {
    // No random device: the clock and an address below still vary from process to process.
  }
  // Mixed in whether or not the device worked. XOR with a value drawn independently takes nothing
  // away from the random bits.
  a ^= static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  b ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&a)) * 0x9E3779B97F4A7C15ull;
  return HashKey{a, b};
}

const HashKey& ProcessHashKey() {
  // Drawn at the first use and fixed from then on, with initialisation that is thread-safe by the
  // language. A key that changed later would make names in existing hashed objects impossible to
  // find.
  static const HashKey key = DrawHashKey();
  return key;
}

// `b` must lie between 1 and 63, since a shift by 64 is undefined.
inline std::uint64_t Rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void Round() {
    v0 += v1;
    v1 = Rotl(v1, 13);
    v1 ^= v0;
    v0 = Rotl(v0, 32);
    v2 += v3;
    v3 = Rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = Rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = Rotl(v1, 17);
    v1 ^= v2;
    v2 = Rotl(v2, 32);
  }
  // One round per message word is the 1 in SipHash-1-3; the three rounds that close KeyedNameHash
  // are the 3.
  void Absorb(std::uint64_t m) {
    v3 ^= m;
    Round();
    v0 ^= m;
  }
};

std::uint32_t KeyedNameHash(const char16_t* s, std::uint32_t n) {
  const HashKey& key = ProcessHashKey();
  SipState st{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull, key.k0 ^ 0x6c7967656e657261ull,
              key.k1 ^ 0x7465646279746573ull};
  std::uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // Packs four code units into one word, the first in the lowest bits. Shifts rather than a
    // memory copy make the word the same on either byte order.
    st.Absorb(std::uint64_t{s[i]} | std::uint64_t{s[i + 1]} << 16 | std::uint64_t{s[i + 2]} << 32 |
              std::uint64_t{s[i + 3]} << 48);
  }
  // The closing word has the byte length modulo 256 on top and the zero to three leftover units
  // below. For "abcde" the loop absorbs "abcd", and this word is 10 << 56 with 'e' in its low 16
  // bits. The length tells apart names that differ just by trailing NUL units.
  std::uint64_t last = static_cast<std::uint64_t>(n * 2u & 0xFFu) << 56;
  for (int shift = 0; i < n; ++i, shift += 16) last |= std::uint64_t{s[i]} << shift;
  st.Absorb(last);
  st.v2 ^= 0xFF;
  st.Round();
  st.Round();
  st.Round();
  std::uint64_t h = st.v0 ^ st.v1 ^ st.v2 ^ st.v3;
  // Folds the upper half in, so that all 64 bits have a say in the low bits that the mask keeps.
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

std::atomic<JsonNameHashFunction> g_test_hash{nullptr};

}  // namespace

// Gives back the previous function so that a test can restore it; nullptr brings the keyed hash
// back. Objects with a hashed index built under one function cannot be searched under another.
JsonNameHashFunction SetJsonNameHashForTest(JsonNameHashFunction hash) { return g_test_hash.exchange(hash); }

std::uint32_t JsonNameHash(const char16_t* s, std::uint32_t n) {
  JsonNameHashFunction test_hash = g_test_hash.load(std::memory_order_relaxed);
  if (test_hash) return test_hash(s, n);
  return KeyedNameHash(s, n);
}

// Gives the member's position, or -1. The object's capacity, not its count, decides the method: a
// plain scan below kJsonIndexedCap, else the sorted or the hashed index that lies behind the
// members.
long long JsonFindMember(const JsonValue& obj, const char16_t* name, std::uint32_t len) {
  const JsonMember* m = obj.members();
  if (obj.cap < kJsonIndexedCap) {
    for (std::uint32_t i = 0; i < obj.n; ++i)
      if (SameName(m[i], name, len)) return i;
    return -1;
  }
  const std::uint32_t* slots = IndexOf(obj);
  if (obj.sorted_index) {
    std::uint32_t at = SortedLowerBound(obj, obj.n, name, len);
    // The lower bound is merely the first name not before the wanted one; it may be a different
    // name, or lie past the end when all names come before.
    if (at < obj.n && SameName(m[slots[at]], name, len)) return slots[at];
    return -1;
  }
  const std::uint32_t mask = 2 * obj.cap - 1;
  std::uint32_t h = JsonNameHash(name, len) & mask;
  // Every member sits within the probe bound of its first slot.
  for (std::uint32_t probe = 0; probe < kJsonMaxProbe && slots[h] != 0; ++probe, h = (h + 1) & mask) {
    // An empty slot ends the search early, which is right because members are never taken out of
    // an index: a name stored further on would have found that slot first.
    if (SameName(m[slots[h] - 1], name, len)) return slots[h] - 1;
  }
  return -1;
}

void JsonBuildObject(JsonArena& arena, JsonValue& obj, const JsonMember* src, std::uint32_t count) {
  // Overwrites only the header, so `src` may be the member array that `obj` itself pointed to
  // until now, as CompactIfWasteful passes it. Names and nested values are taken over by pointer,
  // not copied.
  obj = JsonValue{};
  obj.kind = JsonKind::kObject;
  if (count == 0) return;
  obj.cap = count < kJsonIndexedCap ? count : RoundUpPow2(count);
  obj.p = AllocMembers(arena, obj.cap);
  JsonMember* out = obj.members();
  if (obj.cap < kJsonIndexedCap) {
    for (std::uint32_t i = 0; i < count; ++i) {
      // A linear search per member, affordable because fewer than kJsonIndexedCap members come
      // this way. A repeated name keeps its first place and takes the later value.
      long long at = JsonFindMember(obj, src[i].name, src[i].name_len);
      if (at >= 0) {
        out[at].value = src[i].value;
      } else {
        out[obj.n++] = src[i];
      }
    }
    return;
  }
  std::memset(IndexOf(obj), 0, sizeof(std::uint32_t) * 2 * obj.cap);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Written before it is known to be new, since HashInsert reads the name from there. For a
    // repeat `n` does not grow, and the next member overwrites the place.
    out[obj.n] = src[i];
    std::uint32_t at = HashInsert(obj, obj.n);
    if (at == kProbeOverflow) {
      BuildSorted(obj, src, count);
      return;
    }
    if (at != obj.n) {
      out[at].value = src[i].value;
    } else {
      ++obj.n;
    }
  }
}

void JsonBuildArray(JsonArena& arena, JsonValue& arr, const JsonValue* src, std::uint32_t count) {
  arr = JsonValue{};
  arr.kind = JsonKind::kArray;
  if (count == 0) return;
  arr.cap = count;
  arr.p = arena.Alloc(sizeof(JsonValue) * count, alignof(JsonValue));
  // A flat copy: strings and nested containers stay where they are and are now shared with `src`.
  std::memcpy(arr.p, src, sizeof(JsonValue) * count);
  arr.n = count;
}

namespace {

// ---- paths ----------------------------------------------------------------------------------------

struct PathStep {
  // Tells which of the two fields below counts. The step object is reused, so the other one may
  // still hold the value of an earlier step.
  bool is_index = false;
  long long index = 0;
  std::u16string name;
};

long long ReadIndex(const std::string& t) {
  // Empty brackets give -1, which reads treat as nowhere and WalkCreating as one past the end.
  // Brackets with text but no leading number give 0, and reading stops at the first non-digit, so
  // "12x" is 12.
  if (t.empty()) return -1;
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  long long v = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    // Digits past about 2^40 are dropped, so even an endless row of them cannot overflow; the
    // value is by then far beyond what can be an index here.
    if (v < (1LL << 40)) v = v * 10 + (t[i] - '0');
  }
  return neg ? -v : v;
}

// Hands each step of the path to `visit` as it is read, one reused step, no list built; stops when
// `visit` returns false.
template <class Visit>
void ForEachPathStep(std::string_view path, Visit visit) {
  PathStep step;
  std::string seg;
  bool in_index = false;
  bool go = true;
  auto close_name = [&] {
    // Empty segments make no step. In "a[0].b" the "[" closes "a", the "]" closes index 0, the "."
    // finds nothing collected, and the end of the path closes "b".
    if (!seg.empty()) {
      step.is_index = false;
      step.name.clear();
      AppendGbkAsUtf16(seg, step.name);
      go = visit(static_cast<const PathStep&>(step));
      seg.clear();
    }
  };
  auto close_index = [&] {
    step.is_index = true;
    step.index = ReadIndex(seg);
    go = visit(static_cast<const PathStep&>(step));
    seg.clear();
  };
  const std::size_t n = path.size();
  for (std::size_t i = 0; i < n && go; ++i) {
    char c = path[i];
    // A double-byte character goes in whole, because its second byte may have the value of "[",
    // "]" or a backslash and would otherwise split the name.
    if (IsGbkLead(static_cast<unsigned char>(c)) && i + 1 < n && path[i + 1] != '\0') {
      seg.append(path.substr(i, 2));
      ++i;
      continue;
    }
    if (c == '\\' && i + 1 < n &&
        (path[i + 1] == '.' || path[i + 1] == '[' || path[i + 1] == ']' || path[i + 1] == '\\')) {
      // The escaped character goes straight into the segment and loses its special meaning. A
      // backslash before anything else is kept as an ordinary character.
      seg.push_back(path[++i]);
      continue;
    }
    if (!in_index && c == '.') {
      close_name();
    } else if (!in_index && c == '[') {
      close_name();
      in_index = true;
    } else if (c == ']') {
      close_index();
      in_index = false;
    } else {
      seg.push_back(c);
    }
  }
  // Without this, a path such as "a[" whose "a" was refused would still send an index step to a
  // visitor that has said stop, and Lookup would then follow a null pointer.
  if (!go) return;
  if (in_index) {
    // An unclosed bracket at the end counts as closed: "a[3" reads like "a[3]".
    close_index();
  } else {
    close_name();
  }
}

struct Found {
  const JsonValue* value = nullptr;
  bool member = false;  // reached as a member of an object
};

Found Lookup(const JsonValue* start, bool start_member, std::string_view path) {
  // An empty path makes no step, so the result is the starting value, with its knowledge of being
  // a member kept.
  Found f{start, start_member};
  if (start == nullptr) return f;
  ForEachPathStep(path, [&](const PathStep& s) {
    const JsonValue& v = *f.value;
    if (!s.is_index) {
      long long at = v.kind == JsonKind::kObject
                         ? JsonFindMember(v, s.name.data(), static_cast<std::uint32_t>(s.name.size()))
                         : -1;
      f = at < 0 ? Found{} : Found{&v.members()[at].value, true};
    } else if (v.kind == JsonKind::kArray) {
      // Negative indexes find nothing in a read; both sides are compared as long long, so a large
      // index is not cut down to 32 bits.
      f = s.index < 0 || s.index >= v.n ? Found{} : Found{&v.items()[s.index], false};
    } else if (v.kind == JsonKind::kObject) {
      f = s.index < 0 || s.index >= v.n ? Found{} : Found{&v.members()[s.index].value, true};
    } else {
      f = {};
    }
    return f.value != nullptr;
  });
  return f;
}

// ---- changes --------------------------------------------------------------------------------------

// Appended elements beyond this many are refused: an index in a path must not exhaust memory.
constexpr long long kMaxCreatedIndex = 1 << 20;

std::size_t ContentBytes(const JsonValue& v) {
  switch (v.kind) {
    case JsonKind::kString: return v.n * sizeof(char16_t);
    case JsonKind::kReal:
    case JsonKind::kInteger: return v.n;
    case JsonKind::kArray: return v.cap * sizeof(JsonValue);
    case JsonKind::kObject:
      // The 8 stands for the two four-byte slots per member that AllocMembers adds; the two
      // calculations have to agree. Containers count by `cap`, since the whole allocation is given
      // up.
      return v.cap * sizeof(JsonMember) + (v.cap >= kJsonIndexedCap ? v.cap * 8 : 0);
    default: return 0;
  }
}

void MakeKind(JsonStore& s, JsonValue& v, JsonKind kind) {
  // Must come before the value is cleared, because its size is read from the old kind and counts.
  // The value itself stays at its address, so its parent needs no change.
  s.garbage += ContentBytes(v);  // nested content is counted when the tree is rebuilt
  v = JsonValue{};
  v.kind = kind;
}

// The caller has made sure that the name is absent. The returned reference, like other pointers to
// members, holds until an append makes the array move.
JsonMember& AppendMember(JsonStore& s, JsonValue& obj, const std::u16string& name) {
  if (obj.n == obj.cap) {
    std::uint32_t cap = obj.cap < 4 ? 4 : obj.cap * 2;
    if (cap >= kJsonIndexedCap) cap = RoundUpPow2(cap);
    JsonMember* m = AllocMembers(s.arena, cap);
    if (obj.n) std::memcpy(static_cast<void*>(m), obj.p, sizeof(JsonMember) * obj.n);
    // Counts the abandoned array while `cap` still has its old value. RebuildIndex further down
    // needs the opposite: the new `p` and `cap`.
    s.garbage += ContentBytes(obj);
    obj.p = m;
    obj.cap = cap;
    if (cap >= kJsonIndexedCap) RebuildIndex(obj);
  }
  JsonMember& m = obj.members()[obj.n];
  m = JsonMember{};
  char16_t* nm = nullptr;
  if (!name.empty()) {
    // The name is copied because the caller's string is a step buffer that the next path step
    // overwrites. Should this allocation fail, `n` has not grown yet and the member does not show.
    nm = static_cast<char16_t*>(s.arena.Alloc(name.size() * sizeof(char16_t), alignof(char16_t)));
    std::memcpy(nm, name.data(), name.size() * sizeof(char16_t));
  }
  m.name = nm;
  m.name_len = static_cast<std::uint32_t>(name.size());
  // Indexed before it is counted: IndexAdd takes members 0 to n - 1 as present and this one as the
  // newcomer.
  if (obj.cap >= kJsonIndexedCap) IndexAdd(obj, obj.n);
  ++obj.n;
  return m;
}

JsonValue& AppendElement(JsonStore& s, JsonValue& arr) {
  if (arr.n == arr.cap) {
    std::uint32_t cap = arr.cap < 4 ? 4 : arr.cap * 2;
    JsonValue* items = static_cast<JsonValue*>(s.arena.Alloc(sizeof(JsonValue) * cap, alignof(JsonValue)));
    if (arr.n) std::memcpy(static_cast<void*>(items), arr.p, sizeof(JsonValue) * arr.n);
    // The outgrown array stays in the arena, so it is counted as garbage before `cap` changes.
    s.garbage += ContentBytes(arr);
    arr.p = items;
    arr.cap = cap;
  }
  JsonValue& v = arr.items()[arr.n++];
  v = JsonValue{};
  return v;
}

// Walks the path, making what is missing; nullptr when an index is out of all reason.
JsonValue* WalkCreating(JsonStore& s, std::string_view path) {
  JsonValue* v = &s.root;
  ForEachPathStep(path, [&](const PathStep& step) {
    if (!step.is_index) {
      // A value of another kind on the way is replaced and its content lost; setting "a.b" where
      // "a" is a number turns "a" into an object.
      if (v->kind != JsonKind::kObject) MakeKind(s, *v, JsonKind::kObject);
      long long at = JsonFindMember(*v, step.name.data(), static_cast<std::uint32_t>(step.name.size()));
      v = at >= 0 ? &v->members()[at].value : &AppendMember(s, *v, step.name).value;
    } else {
      if (v->kind != JsonKind::kArray) MakeKind(s, *v, JsonKind::kArray);
      // A negative index appends: "list[]" on three elements becomes index 3, and one new element
      // is made. An index past the end fills the gap with fresh values first.
      long long i = step.index < 0 ? v->n : step.index;
      if (i > kMaxCreatedIndex) {
        v = nullptr;
        return false;
      }
      while (v->n <= i) AppendElement(s, *v);
      // Taken after the appends, since growing the array moves its elements.
      v = &v->items()[i];
    }
    return true;
  });
  return v;
}

// Copies the tree into a fresh arena when changes have left most of the old one unreachable, so that a
// document kept and changed for a long time does not grow without end. Iterative, like the reader.
void CompactIfWasteful(JsonStore& s) {
  // Both limits must be met. With 300 KiB allocated, 100 KiB of garbage is left alone and 150 KiB
  // starts the copy; below 64 KiB copying is not worth the effort.
  if (s.garbage < (std::size_t{64} << 10) || s.garbage * 2 < s.arena.Allocated()) return;
  auto fresh = std::make_unique<JsonArena>();
  JsonArena& a = *fresh;
  a.Reserve(s.arena.Allocated() - s.garbage);
  // The pointers stay good while the list is worked off: a container gets its final storage in the
  // new arena before its children are listed.
  std::vector<JsonValue*> todo{&s.root};
  while (!todo.empty()) {
    JsonValue* v = todo.back();
    todo.pop_back();
    switch (v->kind) {
      case JsonKind::kString:
      case JsonKind::kReal:
      case JsonKind::kInteger: {
        if (v->n == 0) break;
        std::size_t bytes = v->kind == JsonKind::kString ? v->n * sizeof(char16_t) : v->n;
        void* p = a.Alloc(bytes, alignof(char16_t));
        std::memcpy(p, v->p, bytes);
        v->p = p;
        break;
      }
      case JsonKind::kArray: {
        if (v->n == 0) {
          *v = JsonValue{};
          v->kind = JsonKind::kArray;
          break;
        }
        JsonValue* items = static_cast<JsonValue*>(a.Alloc(sizeof(JsonValue) * v->n, alignof(JsonValue)));
        std::memcpy(static_cast<void*>(items), v->p, sizeof(JsonValue) * v->n);
        v->p = items;
        // The copy has no spare room, so the next append to this array will grow it again.
        v->cap = v->n;
        for (std::uint32_t i = 0; i < v->n; ++i) todo.push_back(&items[i]);
        break;
      }
      case JsonKind::kObject: {
        // Kept aside because JsonBuildObject resets the header of `v` before it reads the old
        // members.
        const JsonMember* old = v->members();
        std::uint32_t n = v->n;
        JsonBuildObject(a, *v, old, n);  // names are unique already: a plain copy with index
        for (std::uint32_t i = 0; i < n; ++i) {
          JsonMember& m = v->members()[i];
          if (m.name_len) {
            // JsonBuildObject took over the name pointers, which still lead into the old arena;
            // they are replaced here before that arena goes.
            char16_t* nm = static_cast<char16_t*>(a.Alloc(m.name_len * sizeof(char16_t), alignof(char16_t)));
            std::memcpy(nm, m.name, m.name_len * sizeof(char16_t));
            m.name = nm;
          }
          todo.push_back(&m.value);
        }
        // The index hashed the old name storage's contents, which are equal: it stays right.
        break;
      }
      default: break;
    }
  }
  // Comes last, as everything above reads the old blocks. After the swap `fresh` owns them and
  // frees them on return.
  s.arena.Swap(a);
  s.garbage = 0;
}

// ---- reads ----------------------------------------------------------------------------------------

std::string TextOf(const Found& f) {
  std::string out;
  if (f.value == nullptr) return out;
  const JsonValue& v = *f.value;
  switch (v.kind) {
    case JsonKind::kString: AppendUtf16AsGbk(std::u16string_view(v.str(), v.n), out); break;
    case JsonKind::kReal:
    case JsonKind::kInteger: out.assign(v.num(), v.n); break;
    case JsonKind::kBoolean: out = v.n ? "true" : "false"; break;
    default: break;
  }
  return out;
}

int CountOf(const Found& f) {
  if (f.value == nullptr) return 0;
  // The kind has to be tested because `n` also holds a string's length, the length of a number's
  // text and a boolean's value.
  if (f.value->kind == JsonKind::kArray || f.value->kind == JsonKind::kObject) return static_cast<int>(f.value->n);
  return 0;
}

std::string NameOf(const Found& f) {
  std::string out;
  if (f.value == nullptr || !f.member) return out;
  // Works because `value` sits at the very start of JsonMember, so both have the same address. For
  // an array element or the root there is no such member around it, which is why `member` is
  // tested first.
  const JsonMember* m = reinterpret_cast<const JsonMember*>(f.value);
  AppendUtf16AsGbk(std::u16string_view(m->name, m->name_len), out);
  return out;
}

JsonNode ChildOf(const Found& f, int index) {
  // The range test alone does not suffice: a string of five characters passes it for index 2, and
  // the kind tests below then give the empty node.
  if (f.value == nullptr || index < 0 || static_cast<std::uint32_t>(index) >= f.value->n) return {};
  if (f.value->kind == JsonKind::kArray) return JsonNode(&f.value->items()[index]);
  if (f.value->kind == JsonKind::kObject) return JsonNode(&f.value->members()[index].value, true);
  return {};
}

std::string WriteOf(const Found& f) {
  std::string out;
  if (f.value != nullptr) JsonWrite(*f.value, out);
  return out;
}

}  // namespace

// ---- JsonNode -------------------------------------------------------------------------------------

std::string JsonNode::TextAt(std::string_view path) const { return TextOf(Lookup(value_, member_, path)); }
int JsonNode::CountAt(std::string_view path) const { return CountOf(Lookup(value_, member_, path)); }
JsonNode JsonNode::ChildAt(std::string_view path, int index) const {
  return ChildOf(Lookup(value_, member_, path), index);
}
// Passing member_ on lets a node obtained from ChildAt tell its own name with an empty path.
std::string JsonNode::NameAt(std::string_view path) const { return NameOf(Lookup(value_, member_, path)); }
std::string JsonNode::ToText(std::string_view path) const { return WriteOf(Lookup(value_, member_, path)); }

// ---- JsonDocument ---------------------------------------------------------------------------------

JsonDocument::JsonDocument() : store_(std::make_unique<JsonStore>()) {}
// Defined here, where JsonStore is complete; the header only declares it, and unique_ptr needs the
// full type to delete it.
JsonDocument::~JsonDocument() = default;
// Leaves the source with a null store_, which is why the other methods test for it and Create and
// Load make a new store.
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;

JsonNode JsonDocument::Root() const {
  if (!store_ || !store_->has_root) return {};
  return JsonNode(&store_->root);
}

bool JsonDocument::HoldsNothing() const { return !store_ || !store_->has_root; }

// This and the reads below need no test for an empty document: Root then gives a node to nothing,
// and a lookup from there yields "", 0 or an empty node.
std::string JsonDocument::ToText(std::string_view path) const { return Root().ToText(path); }
int JsonDocument::CountAt(std::string_view path) const { return Root().CountAt(path); }
std::string JsonDocument::NameAt(std::string_view path) const { return Root().NameAt(path); }
JsonNode JsonDocument::ChildAt(std::string_view path, int index) const { return Root().ChildAt(path, index); }
std::string JsonDocument::TextAt(std::string_view path) const { return Root().TextAt(path); }

void JsonDocument::Reset(std::string_view path) {
  if (HoldsNothing()) return;
  try {
    JsonValue* v = WalkCreating(*store_, path);
    if (v) MakeKind(*store_, *v, JsonKind::kNull);
    // Done last, because it moves the tree's storage and `v` may point into the old arena.
    CompactIfWasteful(*store_);
  } catch (const std::bad_alloc&) {
  }
}

bool JsonDocument::SetText(std::string_view path, std::string_view text) {
  if (HoldsNothing()) return false;
  try {
    JsonValue* v = WalkCreating(*store_, path);
    if (!v) return false;
    // Converted before the old value is replaced, so running out of memory here does not cost an
    // existing string.
    std::u16string u = GbkToUtf16(text);
    MakeKind(*store_, *v, JsonKind::kString);
    if (!u.empty()) {
      void* p = store_->arena.Alloc(u.size() * sizeof(char16_t), alignof(char16_t));
      std::memcpy(p, u.data(), u.size() * sizeof(char16_t));
      v->p = p;
      v->n = static_cast<std::uint32_t>(u.size());
    }
    CompactIfWasteful(*store_);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void JsonDocument::Create() {
  if (!store_) store_ = std::make_unique<JsonStore>();
  // Keeps the arena's largest block for reuse. The root still points into it at this moment, so it
  // has to be reset before anything reads the tree.
  store_->arena.Clear();
  store_->garbage = 0;
  store_->root = JsonValue{};
  store_->root.kind = JsonKind::kObject;
  store_->has_root = true;
}

void JsonDocument::Release() {
  if (!store_) return;
  store_->arena.Clear();
  store_->garbage = 0;
  store_->root = JsonValue{};
  store_->has_root = false;
}

bool JsonDocument::Load(std::string_view gbk, int* error, std::size_t* stop) {
  if (!store_) store_ = std::make_unique<JsonStore>();
  JsonStore& s = *store_;
  if (!s.has_root) {
    s.root = JsonValue{};
    s.has_root = true;
  }
  auto report = [&](int code, std::size_t byte_pos) {
    if (error) *error = code;
    // The parser reports a byte position; counting the units of the text before it turns that into
    // a character position, where a double-byte character does not count as two.
    if (stop) *stop = GbkUnitCount(gbk.substr(0, byte_pos));
    return code == kJsonOk;
  };
  // Tested before anything is cleared, so an empty text leaves earlier content alone. A document
  // that held nothing has by now become null.
  if (gbk.empty()) return report(kJsonEmptyInput, 0);
  s.arena.Clear();
  s.garbage = 0;
  s.root = JsonValue{};
  std::size_t at = 0;
  int code;
  try {
    code = JsonParse(gbk, s, s.root, at);
  } catch (const std::bad_alloc&) {
    code = kJsonNoMemory;
  }
  if (code != kJsonOk) {
    // Drops the half-built tree. has_root stays set, so after a failed load the document holds
    // null and still accepts SetText.
    s.arena.Clear();
    s.root = JsonValue{};
  }
  return report(code, at);
}

}  // namespace zevrin
