// The program's NameSource: the names file's entries first, then the
// reverse lookups' answers, and for firewalls the host names their
// datagrams carry. Plain C++: the start-up's glue reads the file, calls
// Tick() from a timer and hands over the settings.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "intake/firewall_host_names.h"
#include "names/busy_clients.h"
#include "names/lookup_cache.h"
#include "names/name_book.h"
#include "names/name_source.h"
#include "names/reverse_resolver.h"
#include "stats/client_records.h"

namespace names {

class NameService final : public NameSource {
 public:
  // The records one Tick() walks at most, in the search for the busiest
  // clients and for cache entries whose records went.
  static constexpr std::int32_t kRecordsPerTick = 16384;
  // The addresses on the screen looked up first, at most.
  static constexpr std::size_t kMostPreferred = 256;

  NameService() = default;
  ~NameService() override;

  // What the names file says now (after each reading of it).
  void SetBook(NameBook book);
  // Where the firewalls' host names come from (null: nowhere). It must
  // outlive the service or be replaced first.
  void SetFirewallHostNames(const intake::FirewallHostNames* hostNames);

  // Starts (or starts again, with new options) or stops the reverse
  // lookups. Turning them off forgets their answers. Returns why they
  // cannot run, or empty text.
  std::string SetLookups(bool on, const ReverseResolver::Options& options);
  bool LookupsOn() const { return resolver_.Running(); }
  void SetCacheCapacity(std::size_t entries) {
    if (cache_.SetCapacity(entries))
      ++generation_;
  }
  void SetLifetimes(const LookupCache::Lifetimes& lifetimes) { cache_.SetLifetimes(lifetimes); }

  // The user-interface thread's share of the work, a few times a second:
  // takes the lookups' answers and the firewalls' new host names, walks a
  // slice of the records, and tells the resolver which addresses to ask
  // (those on the screen, then the busiest). `now` counts seconds of a
  // steady clock. Never waits for the network.
  void Tick(const stats::ClientRecords& records, std::int64_t now);

  std::string_view ClientName(std::uint32_t address) const override;
  const Group* GroupOf(std::uint32_t address) const override { return book_.GroupOf(address); }
  std::span<const Group> Groups() const override { return book_.Groups(); }
  std::string_view FirewallName(std::uint32_t address) const override;
  std::uint64_t Generation() const override { return generation_; }
  void Prefer(std::span<const std::uint32_t> addresses) override;

  // For tests and benchmarks.
  const ReverseResolver& Resolver() const { return resolver_; }
  const LookupCache& Cache() const { return cache_; }
  const NameBook& Book() const { return book_; }

 private:
  NameBook book_;
  const intake::FirewallHostNames* hostNames_ = nullptr;
  // The copy of the host names this thread reads, and its version.
  intake::FirewallHostNames::Map firewallNames_;
  std::uint64_t firewallNamesVersion_ = 0;
  ReverseResolver resolver_;
  LookupCache cache_;
  BusyClients busy_;
  std::vector<std::uint32_t> preferred_;
  // Tick's scratch: the answers taken and the addresses handed on.
  std::vector<ReverseResolver::Answer> answers_;
  std::vector<std::uint32_t> wanted_;
  // Whether the current walk began with entries in the cache: only then
  // does its end let go the entries it did not meet.
  bool walkMarks_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace names
