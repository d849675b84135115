// Names in the diagram: the table picture with "Show names" against a
// committed picture, the pictures without it exactly as without any names,
// the read-outs, the clients the source is asked to prefer, and a named
// group's graph as the sum of its clients.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagram/client_label.h"
#include "diagram/graph_columns.h"
#include "diagram/hover_text.h"
#include "diagram_fixture.h"
#include "fake_name_source.h"
#include "platform/qt/raster.h"

namespace diagram {
namespace {

using testing_support::Address;

// A small table: the header, three rows, the share and sessions columns.
constexpr int kWidth = 300;
constexpr int kHeight = 56;

QString FixturePath(const char* name) {
  return QStringLiteral(SYSLOG_DIAGRAM_FIXTURES "/") + QString::fromLatin1(name);
}

class NamesPaint : public testing_support::DiagramFixture {
 protected:
  void SetUp() override {
    DiagramFixture::SetUp();
    SetTimes(1000, 2000);
    AddClient(Address(10, 1, 4, 23), 9000);
    AddClient(Address(203, 0, 113, 7), 5000);
    AddClient(Address(192, 168, 1, 2), 1000);
    names_.clients[Address(10, 1, 4, 23)] = "Accounting printer on the second floor";
    names_.clients[Address(203, 0, 113, 7)] = "mail";
    names_.groups = {{"Office", Address(10, 1, 0, 0), 16}};
  }
  void AddClient(std::uint32_t address, std::uint32_t sent) {
    stats::ClientRecord& record = AddRecord(address);
    Counter(record, stats::kSent, 0) = sent;
  }
  QImage PaintTable(bool showNames, ::testing_support::FakeNameSource* names) {
    view_.displayMode = kDestinationPortTable;
    view_.showNames = showNames;
    dgr_->SetNames(names);
    dgr_->Paint(QSize(kWidth, kHeight));
    return dgr_->Frame().convertToFormat(QImage::Format_RGB32);
  }
  // The committed picture, or, with SYSLOG_WRITE_FIXTURES set, `image`
  // written in its place (to renew it after a deliberate change).
  static QImage Fixture(const char* name, const QImage& image) {
    if (std::getenv("SYSLOG_WRITE_FIXTURES") != nullptr)
      image.save(FixturePath(name));
    return QImage(FixturePath(name)).convertToFormat(QImage::Format_RGB32);
  }

  ::testing_support::FakeNameSource names_;
};

TEST_F(NamesPaint, TableWithNamesMatchesItsPicture) {
  const QImage image = PaintTable(true, &names_);
  const QImage fixture = Fixture("show_names_table.png", image);
  ASSERT_FALSE(fixture.isNull());
  EXPECT_TRUE(image == fixture);
  // The picture shows names where known, cut to the column, and the
  // address elsewhere.
  platform::Raster raster(kWidth, kHeight);
  std::vector<platform::PlacedText> texts;
  raster.LogTextsTo(&texts);
  dgr_->clientRect = {0, 0, kWidth, kHeight};
  dgr_->PaintTables(raster);
  std::vector<std::string> clients;
  for (const platform::PlacedText& text : texts) {
    if (text.x == 35)
      clients.push_back(text.text);
  }
  ASSERT_EQ(clients.size(), 3u);
  EXPECT_EQ(clients[0].substr(clients[0].size() - 3), "\u2026");
  EXPECT_EQ(clients[0].rfind("Accounting", 0), 0u);
  EXPECT_LE(raster.TextWidth(clients[0]), 125 - 4 - 35);
  EXPECT_EQ(clients[1], "mail");
  EXPECT_EQ(clients[2], "192.168.  1.  2");
}

TEST_F(NamesPaint, WithoutShowNamesThePicturesAreThoseWithoutNames) {
  ::testing_support::FakeNameSource none;
  const QImage withoutSource = PaintTable(false, nullptr);
  EXPECT_TRUE(Fixture("names_off_table.png", withoutSource) == withoutSource);
  struct Case {
    const char* name;
    bool showNames;
    ::testing_support::FakeNameSource* names;
  };
  const Case cases[] = {
      {"names known, not shown", false, &names_},
      {"shown, none known", true, &none},
      {"shown, no source", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = PaintTable(c.showNames, c.names);
    ASSERT_EQ(image.sizeInBytes(), withoutSource.sizeInBytes());
    EXPECT_EQ(std::memcmp(image.constBits(), withoutSource.constBits(),
                          static_cast<std::size_t>(image.sizeInBytes())),
              0);
  }
  // The graph too.
  view_.displayMode = kTrafficGraph;
  dgr_->SetNames(nullptr);
  dgr_->Paint(QSize(kWidth, 120));
  const QImage graph = dgr_->Frame();
  dgr_->SetNames(&names_);
  view_.showNames = false;
  dgr_->Paint(QSize(kWidth, 120));
  EXPECT_TRUE(dgr_->Frame() == graph);
}

TEST_F(NamesPaint, ReadOutsNameTheClientAndItsGroupWhereKnown) {
  PaintTable(false, nullptr);
  const int rowHeight = dgr_->rowHeight;
  const std::string plain = dgr_->HoverText(40, rowHeight + 1).toStdString();
  EXPECT_EQ(plain.rfind("Client 10.1.4.23\nFirewall", 0), 0u) << plain;

  PaintTable(false, &names_);
  const std::string named = dgr_->HoverText(40, rowHeight + 1).toStdString();
  EXPECT_EQ(named.rfind("Client 10.1.4.23 Accounting printer on the second floor\n"
                        "Group Office 10.1.0.0/16\nFirewall",
                        0),
            0u)
      << named;
  // A name without a group, and the rest of the text as without names.
  const std::string mail = dgr_->HoverText(40, 2 * rowHeight + 1).toStdString();
  EXPECT_EQ(mail.rfind("Client 203.0.113.7 mail\nFirewall", 0), 0u) << mail;
  EXPECT_EQ(named.substr(named.find("Firewall")), plain.substr(plain.find("Firewall")));
  // With "Show names", the firewall's name follows its address.
  names_.firewalls[Address(10, 0, 0, 1)] = "fw01";
  PaintTable(true, &names_);
  const std::string firewall = dgr_->HoverText(40, rowHeight + 1).toStdString();
  EXPECT_NE(firewall.find("\nFirewall 10.0.0.1 fw01, interface eth0\n"), std::string::npos)
      << firewall;
  PaintTable(false, &names_);
  EXPECT_EQ(dgr_->HoverText(40, rowHeight + 1).toStdString(), named);

  // The graph's read-out names the selected client.
  view_.displayMode = kTrafficGraph;
  view_.filterClient = Address(10, 1, 4, 23);
  dgr_->Paint(QSize(kWidth, 120));
  const std::string column = dgr_->HoverText(kWidth - 5, 50).toStdString();
  EXPECT_EQ(column.rfind("Client 10.1.4.23 Accounting printer on the second floor\n", 0), 0u)
      << column;
  dgr_->SetNames(nullptr);
  EXPECT_EQ(dgr_->HoverText(kWidth - 5, 50).toStdString(), column.substr(column.find('\n') + 1));
}

TEST_F(NamesPaint, PaintsTellTheSourceWhichClientsAreShown) {
  PaintTable(false, &names_);
  EXPECT_EQ(names_.preferred,
            (std::vector<std::uint32_t>{Address(10, 1, 4, 23), Address(203, 0, 113, 7),
                                        Address(192, 168, 1, 2)}));
  // The same rows again: the source is not told twice.
  const int calls = names_.preferCalls;
  PaintTable(false, &names_);
  EXPECT_EQ(names_.preferCalls, calls);
  // The graph of one client: that client.
  view_.displayMode = kTrafficGraph;
  view_.filterClient = Address(192, 168, 1, 2);
  dgr_->Paint(QSize(kWidth, 120));
  EXPECT_EQ(names_.preferred, (std::vector<std::uint32_t>{Address(192, 168, 1, 2)}));
}

TEST_F(NamesPaint, GroupInViewSumsItsClients) {
  AddClient(Address(10, 1, 9, 9), 700);
  AddClient(Address(10, 2, 0, 1), 50);  // outside the group
  view_.filterGroupNetwork = Address(10, 1, 0, 0);
  view_.filterGroupPrefix = 16;
  const std::int32_t scale = statistics_.clock.scaleIndex;
  const std::int32_t newest = statistics_.clock.bucketCursor[scale];
  ColumnTotals group;
  SumColumns(statistics_.clientRecords, statistics_.histories.Totals(), view_, scale, newest, 3,
             group);
  EXPECT_EQ(group.sent[0], 9000u + 700u);
  // The table lists the group's clients only, its shares against all.
  view_.displayMode = kDestinationPortTable;
  dgr_->Paint(QSize(kWidth, kHeight));
  ASSERT_EQ(dgr_->RowCount(), 2);
  EXPECT_EQ(dgr_->ShownRow(0).clientAddress, Address(10, 1, 4, 23));
  EXPECT_EQ(dgr_->ShownRow(1).clientAddress, Address(10, 1, 9, 9));
  // A client of the group selected narrows further; the group stays.
  view_.filterClient = Address(10, 1, 9, 9);
  SumColumns(statistics_.clientRecords, statistics_.histories.Totals(), view_, scale, newest, 3,
             group);
  EXPECT_EQ(group.sent[0], 700u);
}

TEST(Ellipsize, CutsWholeCharactersToTheWidth) {
  // One unit per byte: the ellipsis is three bytes wide.
  const auto bytes = [](std::string_view text) { return static_cast<int>(text.size()); };
  struct Case {
    const char* name;
    const char* text;
    int width;
    std::string expected;
  };
  const Case cases[] = {
      {"fits", "printer", 7, "printer"},
      {"cut", "printer", 6, "pri\u2026"},
      {"multi-byte kept whole", "caf\u00e9 au lait", 7, "caf\u2026"},
      {"only the ellipsis", "printer", 3, "\u2026"},
      {"nothing fits", "printer", 2, ""},
      {"empty", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Ellipsize(c.text, c.width, bytes), c.expected);
  }
}

}  // namespace
}  // namespace diagram
