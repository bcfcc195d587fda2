// Per-thread returned-text slots. The thread-local part is a plain pointer (no destructor runs at
// thread exit, which could call into an unloaded library); the slot blocks are owned by one list
// that the unload routine releases.
#include "plugin/returned_text.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace zevrin {
namespace {

constexpr int kSlotCount = static_cast<int>(ReturnSlot::kCount);

struct ThreadSlots {
  char* text[kSlotCount] = {};
  ThreadSlots* next = nullptr;
};

struct SlotRegistry {
  std::mutex mutex;
  ThreadSlots* head = nullptr;
  std::atomic<unsigned> generation{1};
};

// Constant-initialised, so it exists before any export can run and outlives every dynamic static.
SlotRegistry g_registry;
SlotRegistry& Registry() { return g_registry; }

thread_local ThreadSlots* t_slots = nullptr;
thread_local unsigned t_generation = 0;

ThreadSlots& Mine() {
  SlotRegistry& reg = Registry();
  unsigned gen = reg.generation.load();
  if (!t_slots || t_generation != gen) {
    auto* slots = new ThreadSlots;
    std::lock_guard<std::mutex> lock(reg.mutex);
    slots->next = reg.head;
    reg.head = slots;
    t_slots = slots;
    t_generation = reg.generation.load();
  }
  return *t_slots;
}

}  // namespace

const char* StoreReturnedText(ReturnSlot slot, std::string_view text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) throw std::bad_alloc();
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  char*& cell = Mine().text[static_cast<int>(slot)];
  std::free(cell);
  cell = copy;
  return copy;
}

const char* StoreNullText(ReturnSlot slot) {
  char*& cell = Mine().text[static_cast<int>(slot)];
  std::free(cell);
  cell = nullptr;
  return nullptr;
}

void ReleaseReturnedTexts() {
  SlotRegistry& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.generation.fetch_add(1);
  for (ThreadSlots* s = reg.head; s;) {
    ThreadSlots* next = s->next;
    for (char* t : s->text) std::free(t);
    delete s;
    s = next;
  }
  reg.head = nullptr;
}

}  // namespace zevrin
