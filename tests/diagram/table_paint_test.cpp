// The client tables as drawn: every text and its position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagram_fixture.h"
#include "platform/qt/raster.h"

namespace diagram {
namespace {

using testing_support::Address;

constexpr int kWidth = 906;  // visibleWidth 866
constexpr int kHeight = 184;

// Each test fills client records, sets any scroll state on dgr_ and then calls Paint, which draws
// into an in-memory raster and returns the logged texts. Line picks one row out of them by its y,
// and the tests compare strings and x positions, not pixels.
class TablePaint : public testing_support::DiagramFixture {
 protected:
  void SetUp() override {
    DiagramFixture::SetUp();
    // The base set-up runs first, so the times, width and line height set here build on what it
    // leaves.
    SetTimes(1000, 2000);
    dgr_->visibleWidth = kWidth - 40;
    lineHeight_ = platform::Raster(1, 1).TextHeight();
  }
  std::vector<platform::PlacedText> Paint(std::int32_t mode) {
    view_.displayMode = mode;
    platform::Raster raster(kWidth, kHeight);
    raster.FillWhite();
    std::vector<platform::PlacedText> texts;
    // The log has to be attached before PaintTables draws, or the returned vector would stay
    // empty.
    raster.LogTextsTo(&texts);
    dgr_->clientRect = {0, 0, kWidth, kHeight};
    dgr_->PaintTables(raster);
    return texts;
  }
  // The texts of the line at `y`, left to right as drawn.
  static std::vector<platform::PlacedText> Line(const std::vector<platform::PlacedText>& texts,
                                                int y) {
    std::vector<platform::PlacedText> line;
    for (const auto& text : texts) {
      // The match is exact: a text drawn one pixel off its row is left out, which shows up as a
      // wrong size in the tests.
      if (text.y == y)
        line.push_back(text);
    }
    return line;
  }
  // Measures with the raster's own font, so expected positions of centred and right-aligned texts
  // follow the font instead of being fixed numbers.
  int Width(const std::string& text) const {
    platform::Raster raster(1, 1);
    return raster.TextWidth(text);
  }
  // A client with a top list of `entries` keys of both kinds, worth
  // `sent` bits; the keys' shares are 40%, 20%, 10%, 5%, ...
  void AddClient(std::uint32_t address, std::uint32_t sent, int entries) {
    stats::ClientRecord& record = AddRecord(address);
    Counter(record, stats::kSent, 0) = sent;
    record.totalBits = 1000;
    std::int64_t value = 400;
    // Halving is in whole numbers: ten entries get 400, 200, 100, 50, 25, 12, 6, 3, 1 and 0.
    // Against totalBits of 1000 the first is 40%, whatever `sent` is.
    for (int i = 0; i < entries; ++i, value /= 2) {
      record.topDestinationPorts.Add(static_cast<std::uint32_t>(80 + i), value);
      record.topSourcePorts.Add(static_cast<std::uint32_t>(50000 + i), value);
      record.topDestinationAddresses.Add(Address(8, 8, 8, static_cast<std::uint32_t>(i)), value);
    }
  }

  int lineHeight_ = 0;  // of the diagram font
};

TEST_F(TablePaint, HeaderAndRowTexts) {
  AddClient(Address(192, 168, 1, 2), 123456, 0);
  stats::ClientRecord& other = AddRecord(Address(10, 1, 2, 3));
  // With 123456 sent by the other client the sum is 123465, so the shares are 99.993% and 0.007%,
  // drawn as 99.99 and 0.01.
  Counter(other, stats::kReceived, 3) = 9;
  const auto texts = Paint(kDestinationPortTable);
  // The rows below are looked up at multiples of lineHeight_, which works only while a row is
  // exactly one text line high.
  EXPECT_EQ(dgr_->rowHeight, lineHeight_);

  const auto header = Line(texts, 0);
  ASSERT_EQ(header.size(), 2u);
  EXPECT_EQ(header[0].x, 5);
  EXPECT_EQ(header[0].text,
            " N               Client                  %        Sessions      Send      Receive");
  EXPECT_EQ(header[1].x, 350);
  EXPECT_EQ(header[1].text, "Destination ports:%");

  const auto first = Line(texts, lineHeight_);
  ASSERT_EQ(first.size(), 6u);
  // The sessions text is centred on x = 195, hence half its width is taken off; the other entries
  // are plain left edges.
  const std::vector<std::pair<int, std::string>> expected = {
      {5, "1"},        {35, "192.168.  1.  2"},
      {125, " 99.99"}, {195 - Width("0/0") / 2, "0/0"},
      {235, "125 K"},  {280, "0"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(first[i].x, expected[i].first) << expected[i].second;
    EXPECT_EQ(first[i].text, expected[i].second);
  }
  const auto second = Line(texts, 2 * lineHeight_);
  ASSERT_EQ(second.size(), 6u);
  EXPECT_EQ(second[1].text, " 10.  1.  2.  3");
  EXPECT_EQ(second[2].text, "  0.01");
  EXPECT_EQ(second[4].text, "0");
  EXPECT_EQ(second[5].text, "10");

  EXPECT_EQ(Line(Paint(kDestinationAddressTable), 0)[1].text, "Destination IP:%");
  EXPECT_EQ(Line(Paint(kSourcePortTable), 0)[1].text, "Source ports:%");
}

TEST_F(TablePaint, TopListPanelPositions) {
  // Ten entries are more than fit in any mode, so the width ends the panel, not the list. Port
  // anchors are 80 apart and the next would be 920; address anchors are 130 apart and the next
  // would be 930, both past 896.
  AddClient(Address(192, 168, 1, 2), 1000, 10);
  struct Case {
    std::int32_t mode;
    std::vector<int> anchors;  // the entries that fit before x = 896
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {kDestinationPortTable, {360, 440, 520, 600, 680, 760, 840}, {"80:", "81:", "82:"}},
      {kSourcePortTable, {360, 440, 520, 600, 680, 760, 840}, {"50000:", "50001:", "50002:"}},
      {kDestinationAddressTable,
       {410, 540, 670, 800},
       {"  8.  8.  8.  0:", "  8.  8.  8.  1:", "  8.  8.  8.  2:"}},
  };
  const std::vector<std::string> shares = {"40.0%", "20.0%", "10.0%"};
  for (const Case& c : cases) {
    const auto line = Line(Paint(c.mode), lineHeight_);
    // Six texts of the left part, then a key and a share per entry.
    ASSERT_EQ(line.size(), 6 + 2 * c.anchors.size()) << c.mode;
    for (std::size_t i = 0; i < c.anchors.size(); ++i) {
      const auto& key = line[6 + 2 * i];
      const auto& share = line[7 + 2 * i];
      // The key ends at the anchor and its share starts there, so the two meet without a gap
      // whatever the key's width.
      EXPECT_EQ(key.x + Width(key.text), c.anchors[i]) << c.mode << " entry " << i;
      EXPECT_EQ(share.x, c.anchors[i]) << c.mode << " entry " << i;
      // Positions are checked for every entry that fits, texts only for the first three.
      if (i < c.keys.size()) {
        EXPECT_EQ(key.text, c.keys[i]);
        EXPECT_EQ(share.text, shares[i]);
      }
    }
  }
}

TEST_F(TablePaint, NoPanelWithoutAllTimeBits) {
  AddClient(Address(192, 168, 1, 2), 1000, 3);
  // The top lists keep their three entries, so only the zero total, which the shares are taken of,
  // can account for the missing panel.
  statistics_.clientRecords.GetAt(0)->totalBits = 0;
  EXPECT_EQ(Line(Paint(kDestinationPortTable), lineHeight_).size(), 6u);
}

TEST_F(TablePaint, ScrolledTableStartsAtItsFirstRow) {
  // Sent falls from 6000 to 1000 as the last address byte rises, so a client's rank equals that
  // byte.
  for (std::uint32_t i = 1; i <= 6; ++i) AddClient(Address(10, 0, 0, i), 1000 * (7 - i), 0);
  // firstRow counts from zero: 3 skips three clients, and numbers 4, 5 and 6 fill the first three
  // lines under the header.
  dgr_->firstRow = 3;
  const auto texts = Paint(kDestinationPortTable);
  const auto first = Line(texts, lineHeight_);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0].text, "4");
  EXPECT_EQ(first[1].text, " 10.  0.  0.  4");
  EXPECT_EQ(Line(texts, 3 * lineHeight_)[0].text, "6");
  EXPECT_TRUE(Line(texts, 4 * lineHeight_).empty());
  // The row list still holds all six clients, not just the three drawn.
  EXPECT_EQ(dgr_->rows.GetCount(), 6);
}

TEST_F(TablePaint, EmptyTableShowsOnlyTheHeaders) {
  const auto texts = Paint(kDestinationPortTable);
  // The two texts are the left heading and the panel heading, which is drawn even with no client
  // to list.
  EXPECT_EQ(texts.size(), 2u);
  EXPECT_EQ(dgr_->rows.GetCount(), 0);
}

}  // namespace
}  // namespace diagram
