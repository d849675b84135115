/*
 * Answers name questions from tables already in memory, while Tick() refreshes those tables from
 * slower sources. A tick copies changed firewall names, stores finished lookup answers, walks a
 * slice of the records to age the cache, then gives the resolver a new list of addresses; with
 * lookups off it ends after the first step. Changes to what can be shown raise generation_, which
 * views compare to decide on a redraw.
 */
#include "names/name_service.h"

#include <algorithm>

namespace names {

NameService::~NameService() {
  // The thread goes before anything it could still hand answers to.
  resolver_.Stop();
}

void NameService::SetBook(NameBook book) {
  book_ = std::move(book);
  ++generation_;
}

void NameService::SetFirewallHostNames(const intake::FirewallHostNames* hostNames) {
  hostNames_ = hostNames;
  firewallNames_.clear();
  // Versions of two sources can't be compared, so the count restarts with the emptied copy; the
  // next Tick() copies once the new source's version differs from 0.
  firewallNamesVersion_ = 0;
  ++generation_;
}

std::string NameService::SetLookups(bool on, const ReverseResolver::Options& options) {
  // Stopping first joins the thread and discards answers not yet taken, so none from the old
  // server can reach the cleared cache.
  resolver_.Stop();
  if (!cache_.Empty()) {
    cache_.Clear();
    ++generation_;
  }
  return on ? resolver_.Start(options) : std::string();
}

void NameService::Prefer(std::span<const std::uint32_t> addresses) {
  preferred_.assign(addresses.begin(), addresses.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                               addresses.size(), kMostPreferred)));
}

std::string_view NameService::ClientName(std::uint32_t address) const {
  if (const std::string_view name = book_.NameOf(address); !name.empty())
    return name;
  return cache_.NameOf(address);
}

std::string_view NameService::FirewallName(std::uint32_t address) const {
  if (const std::string_view name = book_.NameOf(address); !name.empty())
    return name;
  const auto found = firewallNames_.find(address);
  return found == firewallNames_.end() ? std::string_view() : std::string_view(found->second);
}

void NameService::Tick(const stats::ClientRecords& records, std::int64_t now) {
  if (hostNames_ != nullptr && hostNames_->Version() != firewallNamesVersion_) {
    firewallNamesVersion_ = hostNames_->CopyTo(firewallNames_);
    ++generation_;
  }
  if (!resolver_.Running())
    return;

  // TakeAnswers() appends, hence the clearing. It also releases the addresses in the resolver, so
  // the answers must be stored before NeedsLookup() is asked below, or an address just answered
  // could be queued again.
  answers_.clear();
  resolver_.TakeAnswers(answers_);
  for (const ReverseResolver::Answer& answer : answers_) {
    if (cache_.Store(answer, now))
      ++generation_;
  }

  // A walk that began with an empty cache has met nothing it could let go;
  // the entries stored during it are kept by the cache's own rule.
  const bool walkEnded = busy_.Walk(records, kRecordsPerTick, [&](std::int32_t index) {
    if (walkMarks_)
      cache_.Seen(records.GetAt(index)->clientAddress);
  });
  if (walkEnded) {
    // What is on the screen stays, whatever the walk met.
    for (const std::uint32_t address : preferred_) cache_.Seen(address);
    if (walkMarks_ && cache_.DropUnseen())
      ++generation_;
    walkMarks_ = !cache_.Empty();
    cache_.BeginPass();
  }

  // The order matters because Want() keeps the first 256 addresses: if 256 on the screen still
  // need a lookup, no busy client is queued this time. The list goes out even when empty, which
  // withdraws addresses no longer wanted.
  wanted_.clear();
  auto want = [&](std::uint32_t address) {
    if (address != 0 && book_.NameOf(address).empty() && cache_.NeedsLookup(address, now) &&
        std::find(wanted_.begin(), wanted_.end(), address) == wanted_.end()) {
      wanted_.push_back(address);
    }
  };
  for (const std::uint32_t address : preferred_) want(address);
  for (const std::uint32_t address : busy_.Busiest()) want(address);
  resolver_.Want(wanted_);
}

}  // namespace names
