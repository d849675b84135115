/*
 * Gives each distinct firewall and interface pair a small id and uses such pairs to look up one
 * client's records by key. PairTable keeps a vector for id to pair and a hash map for pair to id,
 * which must grow and be emptied together. The two search functions probe once per pair or per
 * passing group and sort what they find, since neither pairs nor groups come in record order.
 */
#include "diagram/record_pairs.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "diagram/view_state.h"
#include "stats/bucket_totals.h"
#include "stats/client_records.h"

namespace diagram {

RecordPair RecordPair::Of(std::uint32_t firewallAddress, const char* interfaceName) {
  RecordPair pair;
  pair.firewallAddress = firewallAddress;
  // Zeroing first makes the bytes after the name equal for equal names, which the comparison and
  // the hash over the whole array rely on. At most size - 1 bytes are copied, so a longer name is
  // cut and a final NUL remains.
  std::memset(pair.interfaceName, 0, sizeof pair.interfaceName);
  std::memcpy(pair.interfaceName, interfaceName,
              strnlen(interfaceName, sizeof pair.interfaceName - 1));
  return pair;
}

bool RecordPair::operator==(const RecordPair& other) const {
  return firewallAddress == other.firewallAddress &&
         std::memcmp(interfaceName, other.interfaceName, sizeof interfaceName) == 0;
}

std::size_t PairTable::Hash::operator()(const RecordPair& pair) const {
  const std::size_t name = std::hash<std::string_view>{}(
      std::string_view(pair.interfaceName, sizeof pair.interfaceName));
  return name ^ (std::size_t{pair.firewallAddress} * 0x9E3779B97F4A7C15u);
}

std::int32_t PairTable::IdOf(const stats::ClientRecord& record) {
  if (last_ >= 0) {
    const RecordPair& pair = pairs_[static_cast<std::size_t>(last_)];
    // strncmp stops at the NUL, so the record's bytes behind its name do not matter here, and a
    // hit costs neither a copy nor a hash.
    if (pair.firewallAddress == record.firewallAddress &&
        std::strncmp(pair.interfaceName, record.interfaceName, sizeof pair.interfaceName) == 0)
      return last_;
  }
  const RecordPair pair = RecordPair::Of(record.firewallAddress, record.interfaceName);
  // Count() is taken before the push below, so the new id is the index the pair is about to get:
  // with two pairs held, the third gets id 2 and lands in pairs_[2].
  const auto [found, added] = ids_.try_emplace(pair, Count());
  if (added)
    pairs_.push_back(pair);
  last_ = found->second;
  return last_;
}

void PairTable::TakePairs(std::vector<RecordPair>& into) {
  // The swap leaves the caller's old contents in pairs_, where Clear drops them.
  into.swap(pairs_);
  Clear();
}

void PairTable::Clear() {
  pairs_.clear();
  ids_.clear();
  // A remembered id would make IdOf index into the emptied vector.
  last_ = -1;
}

void FindRecordsOf(const stats::ClientRecords& records, std::uint32_t client,
                   const std::vector<RecordPair>& pairs, std::vector<std::int32_t>& out) {
  out.clear();
  for (const RecordPair& pair : pairs) {
    const std::int32_t index = records.FindClient(client, pair.firewallAddress, pair.interfaceName);
    if (index >= 0)
      out.push_back(index);
  }
  // Two pairs never find one record, unless a caller gave a pair twice.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

void FindRecordsInGroups(const stats::ClientRecords& records, const stats::BucketTotals& totals,
                         const ViewState& view, std::uint32_t client,
                         std::vector<std::int32_t>& out) {
  out.clear();
  for (std::int32_t g = 0; g < totals.GroupCount(); ++g) {
    const stats::BucketGroup& group = totals.Group(g);
    if (!view.PassesFirewallAndInterface(group.FirewallAddress(), group.InterfaceName()))
      continue;
    const std::int32_t index =
        records.FindClient(client, group.FirewallAddress(), group.InterfaceName());
    if (index >= 0)
      out.push_back(index);
  }
  // Duplicates are not removed here, so this relies on a firewall and interface pair having a
  // single group.
  std::sort(out.begin(), out.end());
}

}  // namespace diagram
