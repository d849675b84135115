// The firewall, interface, client and scale selectors, and the refresh that
// keeps the first three in step with the client records. The lists'
// contents and selections are decided by the selector model; the drop-down
// lists mirror it.
#include <QComboBox>
#include <algorithm>
#include <cstring>

#include "stats/client_records.h"
#include "stats/traffic_history.h"
#include "ui/combo_list_model.h"
#include "ui/process_state.h"
#include "ui/syslog_dlg.h"

namespace ui {

void CSyslogDlg::ReadSelection(const SortedCombo& combo, Selector selector) {
  const int index = combo.CurSel();
  if (selector == Selector::kClient && index > 0) {
    // A group's entry: the model, which lists addresses only, stands on
    // "   TOTAL" meanwhile. An address's entry ends the group; "   TOTAL"
    // leaves it as it is, since a group chosen in the find while the
    // groups are not listed shows as "   TOTAL".
    if (index <= combo.Model()->LeadingRows()) {
      const GroupEntry& group = groupEntries_[static_cast<std::size_t>(index - 1)];
      groupNetwork_ = group.network;
      groupPrefix_ = group.prefix;
      selectors_.SelectTotal(selector);
      return;
    }
    groupPrefix_ = -1;
  }
  if (index < 0) {
    selectors_.SelectNone(selector);
  } else {
    selectors_.SelectText(selector, combo.Text(index).toLatin1().toStdString());
  }
}

void CSyslogDlg::ReadSelections() {
  // While a drain's refreshes are not mirrored yet, the model's selections
  // are newer than the lists'.
  if (mirrorPending_)
    return;
  ReadSelection(firewalls_, Selector::kFirewall);
  ReadSelection(interfaces_, Selector::kInterface);
  ReadSelection(clients_, Selector::kClient);
}

void CSyslogDlg::PublishFilters() {
  diagram::ViewState& view = state_.view;
  view.filterFirewall = selectors_.FilterFirewall();
  const std::string& name = selectors_.FilterInterface();
  const std::size_t length = std::min(name.size(), sizeof view.filterInterface - 1);
  std::memcpy(view.filterInterface, name.data(), length);
  view.filterInterface[length] = '\0';
  view.filterClient = selectors_.FilterClient();
  // A group is chosen only while the client list stands on "   TOTAL".
  const bool group = groupPrefix_ >= 0 && view.filterClient == 0;
  view.filterGroupPrefix = group ? groupPrefix_ : -1;
  view.filterGroupNetwork = group ? groupNetwork_ : 0;
}

void CSyslogDlg::MirrorSelectors() {
  // The find reads the client list afresh when it next opens.
  findStale_ = true;
  firewalls_.Mirror(selectors_, Selector::kFirewall);
  interfaces_.Mirror(selectors_, Selector::kInterface);
  clients_.Mirror(selectors_, Selector::kClient);
  // The group's entry shows while the model stands on "   TOTAL".
  if (const int groupRow = GroupRow(); groupRow > 0 && clients_.CurSel() == 0)
    clients_.SetCurSel(groupRow);
  mirrorPending_ = false;
}

void CSyslogDlg::RefreshFilters() {
  ReadSelections();
  selectors_.Refresh();
  PublishFilters();
  MirrorSelectors();
}

void CSyslogDlg::ListExistingRecords() {
  // Every selection is on "   TOTAL" here, so nothing is pruned, and one
  // refresh over the records in their order lists what a refresh after each
  // one's creation would have.
  const stats::ClientRecords& records = state_.statistics.clientRecords;
  if (records.GetCount() == 0)
    return;
  for (std::int32_t i = 0; i < records.GetCount(); ++i) {
    const stats::ClientRecord* record = records.GetAt(i);
    selectors_.ClientCreated(record->clientAddress, record->firewallAddress, record->interfaceName);
  }
  RefreshFilters();
}

void CSyslogDlg::OnClientCreated() {
  // The new record is the last one. Each creation gets its own refresh, in
  // the order of creation, as an earlier record's refresh may prune what a
  // later record brings back; the lists themselves only need to show the
  // outcome, so they are mirrored once, after the drain.
  const stats::ClientRecords& records = state_.statistics.clientRecords;
  const stats::ClientRecord* record = records.GetAt(records.GetCount() - 1);
  if (record == nullptr)
    return;
  selectors_.ClientCreated(record->clientAddress, record->firewallAddress, record->interfaceName);
  ReadSelections();
  selectors_.Refresh();
  PublishFilters();
  mirrorPending_ = true;
}

void CSyslogDlg::OnClientDeleted(const stats::ClientRecord& record) {
  // Ageing runs no refresh: the deleted record's entries stay listed until
  // the next one.
  selectors_.ClientDeleted(record.clientAddress, record.firewallAddress, record.interfaceName);
}

void CSyslogDlg::OnFirewallChange() {
  ReadSelection(firewalls_, Selector::kFirewall);
  RefreshFilters();
  if (diagram_ != nullptr)
    diagram_->setFocus();
}

void CSyslogDlg::OnInterfaceChange() {
  ReadSelection(interfaces_, Selector::kInterface);
  RefreshFilters();
  if (diagram_ != nullptr)
    diagram_->setFocus();
}

void CSyslogDlg::OnClientChange() {
  groupPrefix_ = -1;
  ReadSelection(clients_, Selector::kClient);
  RefreshFilters();
  if (diagram_ != nullptr)
    diagram_->setFocus();
}

void CSyslogDlg::OnScaleChange() {
  state_.statistics.clock.SelectScale(scales_.CurSel());
  if (diagram_ != nullptr)
    diagram_->setFocus();
}

}  // namespace ui
