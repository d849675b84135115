// The firewall, interface, client and scale selectors, and the refresh that
// keeps the first three in step with the client records.
#include <QComboBox>
#include <cstring>

#include "app/process_state.h"
#include "intake/ipv4_text.h"
#include "stats/traffic_history.h"
#include "ui/syslog_dlg.h"

namespace ui {
namespace {

// Interface names are bytes from the network; Latin-1 carries every byte
// through the list and back unchanged.
QString NameText(const char* name) { return QString::fromLatin1(name); }

QString AddressText(std::uint32_t address) {
  char text[intake::kIPv4BufferSize];
  intake::FormatIPv4(address, text);
  return QString::fromLatin1(text);
}

std::uint32_t ParseAddress(const QString& text) {
  return intake::ParseIPv4(text.toLatin1().constData());
}

void CopyName(const QString& text, char (&name)[intake::kInterfaceNameSize]) {
  const QByteArray bytes = text.toLatin1();
  const std::size_t length =
      std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), sizeof name - 1);
  std::memcpy(name, bytes.constData(), length);
  name[length] = '\0';
}

}  // namespace

void CSyslogDlg::RefreshFilters() {
  diagram::ViewState& view = state_.view;
  const stats::ClientRecords& records = state_.statistics.clientRecords;

  // 1. The firewall filter, read before the interface pruning that needs it.
  const int firewall = firewalls_.CurSel();
  if (firewall <= 0) {
    view.filterFirewall = 0;
  } else {
    view.filterFirewall = ParseAddress(firewalls_.Text(firewall));
    for (int i = 1; i < interfaces_.Count();) {
      const QByteArray name = interfaces_.Text(i).toLatin1();
      if (records.FindFirewallInterface(view.filterFirewall, name.constData()) == -1) {
        interfaces_.Delete(i);
      } else {
        ++i;
      }
    }
  }

  // 2. The interface filter, after that pruning and before the client one.
  int interface = interfaces_.CurSel();
  if (interface < 0) {
    interfaces_.SetCurSel(0);
    interface = 0;
  }
  if (interface == 0) {
    view.filterInterface[0] = '\0';
  } else {
    CopyName(interfaces_.Text(interface), view.filterInterface);
  }

  // 3. Clients that no record behind the chosen firewall and interface has.
  for (int i = 1; i < clients_.Count();) {
    const std::uint32_t client = ParseAddress(clients_.Text(i));
    if (records.FindFilteredClient(view.filterFirewall, view.filterInterface, client) == -1) {
      clients_.Delete(i);
    } else {
      ++i;
    }
  }

  // 4. Entries for records not listed yet, in the records' order.
  for (std::int32_t r = 0; r < records.GetCount(); ++r) {
    const stats::ClientRecord& record = *records.GetAt(r);
    const QString firewallText = AddressText(record.firewallAddress);
    if (!firewalls_.Holds(firewallText)) firewalls_.Add(firewallText);
    if (view.filterFirewall != 0 && view.filterFirewall != record.firewallAddress) continue;
    // An empty name is taken as listed: the list's text search finds its
    // first entry for an empty text, so it was never added as an entry.
    const QString name = NameText(record.interfaceName);
    if (!name.isEmpty() && !interfaces_.Holds(name)) interfaces_.Add(name);
    if (view.filterInterface[0] == '\0' ||
        std::strcmp(view.filterInterface, record.interfaceName) == 0) {
      const QString clientText = AddressText(record.clientAddress);
      if (!clients_.Holds(clientText)) clients_.Add(clientText);
    }
  }

  // 5. The client filter, last, from the pruned and filled list.
  const int client = clients_.CurSel();
  if (client < 0) {
    clients_.SetCurSel(0);
    view.filterClient = 0;
  } else if (client == 0) {
    view.filterClient = 0;
  } else {
    view.filterClient = ParseAddress(clients_.Text(client));
  }
}

void CSyslogDlg::OnFirewallChange() {
  RefreshFilters();
  if (diagram_ != nullptr) diagram_->setFocus();
}

void CSyslogDlg::OnInterfaceChange() {
  RefreshFilters();
  if (diagram_ != nullptr) diagram_->setFocus();
}

void CSyslogDlg::OnClientChange() {
  RefreshFilters();
  if (diagram_ != nullptr) diagram_->setFocus();
}

void CSyslogDlg::OnScaleChange() {
  state_.statistics.clock.SelectScale(scales_.CurSel());
  if (diagram_ != nullptr) diagram_->setFocus();
}

}  // namespace ui
