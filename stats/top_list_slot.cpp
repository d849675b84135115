#include "stats/top_list_slot.h"

#include <cstring>

#include "platform/movable_memory.h"
#include "stats/grow_failures.h"
#include "stats/varbuf.h"

namespace stats {
namespace {

// What every empty slot reads as.
constexpr TopList kEmptyList{};

}  // namespace

TopListView TopListSlot::Get() const {
  switch (form_) {
    case kBlock:
      return {list_->keys, list_->values, list_->count};
    case kOne:
      return {&onlyKey_, &onlyValue_, 1};
    case kEmpty:
      break;
  }
  return {kEmptyList.keys, kEmptyList.values, 0};
}

static_assert(alignof(TopList) <= platform::kBlockAlignment);

bool TopListSlot::MakeBlock() {
  auto* list = static_cast<TopList*>(platform::AllocateBlock(sizeof(TopList)));
  if (list == nullptr) {
    ReportGrowFailure();
    return false;
  }
  // Zero bytes are an empty list.
  std::memset(static_cast<void*>(list), 0, sizeof(TopList));
  if (form_ == kOne) {
    list->keys[0] = onlyKey_;
    list->values[0] = onlyValue_;
    list->count = 1;
  }
  list_ = list;
  form_ = kBlock;
  return true;
}

bool TopListSlot::Reserve(std::uint32_t key) {
  if (form_ == kOne && key != onlyKey_)
    return MakeBlock();
  return true;
}

bool TopListSlot::Add(std::uint32_t key, std::int64_t value) {
  if (!Reserve(key))
    return false;
  if (form_ == kBlock) {
    list_->Add(key, value);
    return true;
  }
  // A list of at most one key gains its first, or adds to it, as TopList
  // would: the count wraps like the two's complement addition it always
  // had, and no draw is made below a full list.
  onlyValue_ = form_ == kEmpty ? value
                               : static_cast<std::int64_t>(static_cast<std::uint64_t>(onlyValue_) +
                                                           static_cast<std::uint64_t>(value));
  onlyKey_ = key;
  form_ = kOne;
  return true;
}

bool TopListSlot::Add(std::uint32_t key, std::int64_t value, const DrawSource& draw) {
  if (form_ == kBlock) {
    list_->Add(key, value, draw);
    return true;
  }
  return Add(key, value);
}

void TopListSlot::Sort() {
  // One key is always in order.
  if (form_ == kBlock)
    list_->Sort();
}

bool TopListSlot::ReserveBlock() {
  return form_ == kBlock || MakeBlock();
}

bool TopListSlot::Assign(const TopList& list) {
  if (list.count <= 0)
    return true;
  if (list.count == 1 && form_ != kBlock)
    return Add(list.keys[0], list.values[0]);
  if (!ReserveBlock())
    return false;
  *list_ = list;
  return true;
}

std::size_t TopListSlot::HeapBytes() const {
  return form_ == kBlock ? sizeof(TopList) : 0;
}

void TopListSlot::Prefetch() const {
  if (form_ != kBlock)
    return;
  // The keys, which an Add scans, and the count behind the values.
  __builtin_prefetch(list_->keys, 1);
  __builtin_prefetch(&list_->count, 1);
}

void TopListSlot::Release() {
  if (form_ == kBlock)
    platform::FreeBlock(list_);
  list_ = nullptr;
  onlyKey_ = 0;
  form_ = kEmpty;
}

}  // namespace stats
