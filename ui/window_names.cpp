// Names in the main window: the "Show names" switch, the client find under
// the client selector, the group chosen there, and the redraw when the
// name source learns something new.
#include <QComboBox>
#include <QKeyEvent>

#include "diagram/client_label.h"
#include "diagram/dgr.h"
#include "intake/ipv4_text.h"
#include "ui/combo_list_model.h"
#include "ui/process_state.h"
#include "ui/syslog_dlg.h"

namespace ui {

// The switch is stored before ApplyNamesToSelectors runs, because that method and ListGroups read
// it from state_ and not from a parameter.
void CSyslogDlg::SetShowNames(bool on) {
  state_.view.showNames = on;
  ApplyNamesToSelectors();
  if (diagram_ != nullptr)
    diagram_->update();
  // The cast gives null for a null pointer or another kind of widget. The Dgr paints on its
  // viewport, which an update of the widget itself does not redraw.
  if (auto* diagram = qobject_cast<diagram::Dgr*>(diagram_))
    diagram->viewport()->update();
}

// With names off, or without a source, both functions stay empty, and handing them over takes the
// earlier lookups out of the lists.
void CSyslogDlg::ApplyNamesToSelectors() {
  names::NameSource* names = state_.names;
  std::function<std::string(std::uint32_t)> clientName;
  std::function<std::string(std::uint32_t)> firewallName;
  if (state_.view.showNames && names != nullptr) {
    // The lambda keeps its own copy of the pointer, so a later change of state_.names is seen only
    // after this method has run again.
    clientName = [names](std::uint32_t address) { return std::string(names->ClientName(address)); };
    firewallName = [names](std::uint32_t address) {
      return std::string(names->FirewallName(address));
    };
  }
  clients_.Model()->SetNames(std::move(clientName));
  firewalls_.Model()->SetNames(std::move(firewallName));
  ListGroups();
}

// Fills texts and groupEntries_ in one pass and in the same order. GroupRow relies on this to turn
// an index into a row.
void CSyslogDlg::ListGroups() {
  // The named groups lead the client list while names are shown.
  std::vector<QString> texts;
  groupEntries_.clear();
  if (state_.view.showNames && state_.names != nullptr) {
    for (const names::Group& group : state_.names->Groups()) {
      texts.push_back(QString::fromStdString(diagram::GroupText(group)));
      groupEntries_.push_back({group.network, group.prefix});
    }
  }
  clients_.Model()->SetLeading(std::move(texts));
  MirrorSelectors();
}

// Looks the group up by network and prefix, as ListGroups may have moved it since it was chosen.
// Row 0 comes before the groups, so index 2 is row 3. The result is -1 when no group is chosen
// (negative prefix) or it is no longer listed.
int CSyslogDlg::GroupRow() const {
  if (groupPrefix_ < 0)
    return -1;
  for (std::size_t i = 0; i < groupEntries_.size(); ++i) {
    if (groupEntries_[i].network == groupNetwork_ && groupEntries_[i].prefix == groupPrefix_)
      return static_cast<int>(i) + 1;
  }
  return -1;
}

void CSyslogDlg::OnNamesCycle() {
  if (state_.names == nullptr)
    return;
  const std::uint64_t generation = state_.names->Generation();
  if (generation == namesGeneration_)
    return;
  // Remembered even while names are hidden: switching them on goes through ApplyNamesToSelectors,
  // which sets up the lists afresh.
  namesGeneration_ = generation;
  // The tables and read-outs ask the source at every paint; the lists only
  // need telling that their texts may read differently now.
  if (auto* diagram = qobject_cast<diagram::Dgr*>(diagram_))
    diagram->viewport()->update();
  if (state_.view.showNames) {
    clients_.Model()->NamesChanged();
    firewalls_.Model()->NamesChanged();
    ListGroups();
  }
}

void CSyslogDlg::OpenClientFind(const QString& typed) {
  // The popup is made and connected once; connecting at each opening would run the slots several
  // times for one signal.
  if (find_ == nullptr) {
    find_ = new ClientFindPopup(this);
    connect(find_, &ClientFindPopup::highlighted, this, &CSyslogDlg::SelectFound);
    connect(find_, &ClientFindPopup::chosen, this, [this](const ClientFindPopup::Entry& entry) {
      SelectFound(entry);
      if (diagram_ != nullptr)
        diagram_->setFocus();
    });
    connect(find_, &ClientFindPopup::cancelled, this, &CSyslogDlg::RestoreBeforeFind);
  }
  const int current = clients_.CurSel();
  // Taken before Open, since a mere highlight already changes the selection. The text is kept, not
  // the row, and a null string stands for no selection.
  beforeFindText_ = current >= 0 ? clients_.Text(current) : QString();
  beforeFindGroupPrefix_ = groupPrefix_;
  beforeFindGroupNetwork_ = groupNetwork_;
  const AddressSet* addresses = selectors_.Addresses(Selector::kClient);
  find_->Open(clientBox_, typed, *addresses, state_.names, findStale_);
  findStale_ = false;
}

// Runs for a highlight as well as for the final choice, so the filters follow while the user is
// still looking. A group selects the total row, and the prefix and network do the narrowing.
void CSyslogDlg::SelectFound(const ClientFindPopup::Entry& entry) {
  if (entry.group) {
    groupPrefix_ = entry.prefix;
    groupNetwork_ = entry.address;
    selectors_.SelectTotal(Selector::kClient);
    clients_.SetCurSel(0);
  } else {
    groupPrefix_ = -1;
    char text[intake::kIPv4BufferSize];
    intake::FormatIPv4(entry.address, text);
    clients_.SetCurSel(clients_.IndexOf(QString::fromLatin1(text)));
    ReadSelection(clients_, Selector::kClient);
  }
  RefreshFilters();
}

void CSyslogDlg::RestoreBeforeFind() {
  groupPrefix_ = beforeFindGroupPrefix_;
  groupNetwork_ = beforeFindGroupNetwork_;
  // The null test tells "nothing was selected" from a text that has to be looked up again.
  clients_.SetCurSel(beforeFindText_.isNull() ? -1 : clients_.IndexOf(beforeFindText_));
  ReadSelection(clients_, Selector::kClient);
  RefreshFilters();
}

}  // namespace ui
