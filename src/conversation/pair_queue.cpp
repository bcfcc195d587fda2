// The pair queue: a registry of slots, one per pair with pending questions, under one mutex; a slot
// goes when its last question leaves, so the registry holds only pairs that are being answered.
#include "conversation/pair_queue.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "system/system.h"

namespace zevrin {

struct PairTurn::Slot {
  int pending = 0;
  bool busy = false;
  std::condition_variable turn_free;
};

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<PairTurn::Slot>> slots;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

PairTurn::PairTurn(std::string_view pair, std::int64_t deadline_ms) : pair_(pair) {
  Registry& reg = TheRegistry();
  std::unique_lock<std::mutex> lock(reg.mutex);
  auto& slot = reg.slots[pair_];
  if (!slot) slot = std::make_unique<Slot>();
  if (slot->pending >= kPairQuestionsPending) {
    state_ = State::kFull;
    return;
  }
  slot_ = slot.get();
  ++slot_->pending;
  while (slot_->busy) {
    const std::int64_t left = deadline_ms - sys::SteadyMs();
    if (left <= 0) {
      state_ = State::kTimedOut;
      return;
    }
    slot_->turn_free.wait_for(lock, std::chrono::milliseconds(left));
  }
  slot_->busy = true;
  state_ = State::kGranted;
}

PairTurn::~PairTurn() {
  if (!slot_) return;
  Registry& reg = TheRegistry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (state_ == State::kGranted) {
    slot_->busy = false;
    slot_->turn_free.notify_one();
  }
  if (--slot_->pending == 0) reg.slots.erase(pair_);
}

int PendingQuestionsForTest(std::string_view pair) {
  Registry& reg = TheRegistry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.slots.find(std::string(pair));
  return it == reg.slots.end() ? 0 : it->second->pending;
}

}  // namespace zevrin
