#include "stats/top_list_slot.h"

#include <cstring>

#include "platform/message_sink.h"
#include "platform/movable_memory.h"
#include "stats/varbuf.h"

namespace stats {
namespace {

// What every slot without a block reads as.
constexpr TopList kEmptyList{};

}  // namespace

const TopList& TopListSlot::Get() const {
  return list_ != nullptr ? *list_ : kEmptyList;
}

bool TopListSlot::Reserve() {
  if (list_ != nullptr)
    return true;
  auto* list = static_cast<TopList*>(platform::AllocateBlock(sizeof(TopList)));
  if (list == nullptr) {
    platform::ShowMessage(kGrowFailedText);
    return false;
  }
  // Zero bytes are an empty list, as they were inside the record.
  std::memset(static_cast<void*>(list), 0, sizeof(TopList));
  list_ = list;
  return true;
}

bool TopListSlot::Add(std::uint32_t key, std::int64_t value) {
  if (!Reserve())
    return false;
  list_->Add(key, value);
  return true;
}

bool TopListSlot::Add(std::uint32_t key, std::int64_t value, const DrawSource& draw) {
  if (!Reserve())
    return false;
  list_->Add(key, value, draw);
  return true;
}

void TopListSlot::Sort() {
  if (list_ != nullptr)
    list_->Sort();
}

TopList* TopListSlot::Mutable() {
  return Reserve() ? list_ : nullptr;
}

std::size_t TopListSlot::HeapBytes() const {
  return list_ != nullptr ? sizeof(TopList) : 0;
}

void TopListSlot::Prefetch() const {
  if (list_ == nullptr)
    return;
  // The keys, which an Add scans, and the count behind the values.
  __builtin_prefetch(list_->keys, 1);
  __builtin_prefetch(&list_->count, 1);
}

void TopListSlot::Release() {
  platform::FreeBlock(list_);
  list_ = nullptr;
}

}  // namespace stats
