/*
 * Builds the selectors' JSON answer as a state machine that can stop when its units run out. A
 * walk over the records collects firewall and interface pairs and client addresses, which are then
 * sorted and stripped of duplicates; the firewalls are written in one step, the clients one by
 * one. The phase and both positions are members, so each call of Produce goes on where the last
 * one stopped, and the appended pieces join into one JSON object.
 */
#include "web/selectors_answer.h"

#include <algorithm>

#include "intake/ipv4_text.h"
#include "names/name_source.h"
#include "stats/client_records.h"
#include "web/text_out.h"

namespace web {
SelectorsAnswer::SelectorsAnswer(const stats::ClientRecords& records,
                                 const names::NameSource* names, std::size_t maxClients)
    : records_(records), names_(names), end_(records.GetCount()), maxClients_(maxClients) {
  clients_.reserve(static_cast<std::size_t>(end_));
}

// Equal entries must be neighbours before unique can drop them, so sorting comes first. The cut to
// the client limit comes last: any earlier it would count duplicates and could lose low addresses.
void SelectorsAnswer::SortLists() {
  std::sort(interfaces_.begin(), interfaces_.end());
  interfaces_.erase(std::unique(interfaces_.begin(), interfaces_.end()), interfaces_.end());
  std::sort(clients_.begin(), clients_.end());
  clients_.erase(std::unique(clients_.begin(), clients_.end()), clients_.end());
  if (clients_.size() > maxClients_)
    clients_.resize(maxClients_);
}

bool SelectorsAnswer::Produce(std::int64_t units, std::string& out) {
  while (units > 0) {
    switch (phase_) {
      case Phase::kWalk: {
        // The record count may have shrunk since the constructor took it; the smaller of the two
        // keeps GetAt within the records that exist now.
        const std::int32_t end = std::min(end_, records_.GetCount());
        for (; units > 0 && next_ < end; --units, ++next_) {
          const stats::ClientRecord& record = *records_.GetAt(next_);
          clients_.push_back(record.clientAddress);
          // Records of one firewall and interface mostly come in long
          // stretches: only a change of pair is noted.
          if (interfaces_.empty() || interfaces_.back().first != record.firewallAddress ||
              interfaces_.back().second != record.interfaceName) {
            interfaces_.emplace_back(record.firewallAddress, record.interfaceName);
          }
        }
        if (next_ < end)
          break;
        SortLists();
        // The sort runs in one piece and is charged afterwards, one unit per 64 clients kept:
        // 6,400 clients cost 100. This may take the units below zero, which ends the loop.
        units -= static_cast<std::int64_t>(clients_.size() / 64);
        phase_ = Phase::kFirewalls;
        break;
      }
      case Phase::kFirewalls: {
        out += "{\"firewalls\":[";
        for (std::size_t i = 0; i < interfaces_.size(); ++i) {
          const std::uint32_t firewall = interfaces_[i].first;
          // The pairs are sorted by firewall, so a change of address closes one object and opens
          // the next. Pairs (A, x), (A, y), (B, x) give A with [x, y], then B with [x].
          if (i == 0 || interfaces_[i - 1].first != firewall) {
            if (i != 0)
              out += "]},";
            out += "{\"address\":";
            AppendJsonString(out, intake::PlainIPv4Text(firewall));
            out += ",\"name\":";
            AppendJsonString(out, names_ != nullptr ? names_->FirewallName(firewall) : "");
            out += ",\"interfaces\":[";
          } else {
            out += ',';
          }
          AppendJsonString(out, interfaces_[i].second);
        }
        if (!interfaces_.empty())
          out += "]}";
        out += "],\"clients\":[";
        --units;
        phase_ = Phase::kClients;
        break;
      }
      case Phase::kClients: {
        // The comma depends on the position in the whole list, not in this slice, so a list
        // resumed in a later call is still joined correctly.
        for (; units > 0 && written_ < clients_.size(); --units, ++written_) {
          const std::uint32_t client = clients_[written_];
          if (written_ != 0)
            out += ',';
          out += "{\"address\":";
          AppendJsonString(out, intake::PlainIPv4Text(client));
          out += ",\"name\":";
          AppendJsonString(out, names_ != nullptr ? names_->ClientName(client) : "");
          out += ",\"group\":";
          const names::Group* group = names_ != nullptr ? names_->GroupOf(client) : nullptr;
          AppendJsonString(out, group != nullptr ? group->name : "");
          out += '}';
        }
        if (written_ < clients_.size())
          break;
        out += "]}";
        phase_ = Phase::kDone;
        return true;
      }
      case Phase::kDone:
        return true;
    }
  }
  return phase_ == Phase::kDone;
}

}  // namespace web
