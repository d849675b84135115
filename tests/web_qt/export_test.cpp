// The window's Export, driven through its producers: the files hold what
// the web view answers for the window's view.
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>

#include "tests/web_qt/web_fixture.h"
#include "web/qt/export_view.h"

namespace web_testing {
namespace {

using WebExportTest = WebFixture;

// Opened without the text flag, so line ends arrive unchanged and the content can be compared byte
// for byte with a reply. A file that cannot be opened fails the test and reads as empty.
std::string ReadAll(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll().toStdString();
}

TEST_F(WebExportTest, FilesHoldWhatTheWebViewAnswersForTheWindowsView) {
  QTemporaryDir folder;
  state_.view.displayMode = diagram::kDestinationAddressTable;
  state_.view.filterFirewall = 0xC0A80001;
  // The requests below name no scale, so they must fall back to the one selected here, index 1 or
  // 10 seconds, which the export uses as well.
  state_.statistics.clock.SelectScale(1);
  const QString csv = folder.filePath("table.csv");
  const QString png = folder.filePath("graph.png");
  std::string error;
  ASSERT_TRUE(web::WriteTableCsv(csv.toStdString(), state_, &error)) << error;
  // 18 is the scroll offset in buckets, the same as offset=18 in the request below.
  ASSERT_TRUE(web::WriteGraphPng(png.toStdString(), state_, 18, QSize(400, 150), &error)) << error;

  const Reply table = Get(port_, "/api/table?view=addresses&firewall=192.168.0.1&format=csv");
  ASSERT_EQ(table.status, 200);
  EXPECT_EQ(ReadAll(csv), table.body);
  // The header alone is far shorter than 200 bytes, so two tables without rows could not pass as
  // equal.
  EXPECT_GT(table.body.size(), 200u);

  const Reply graph =
      Get(port_, "/api/graph.png?firewall=192.168.0.1&offset=18&width=400&height=150");
  ASSERT_EQ(graph.status, 200);
  QImage fromFile(png);
  QImage fromWeb;
  ASSERT_TRUE(fromWeb.loadFromData(QByteArray::fromStdString(graph.body), "PNG"));
  EXPECT_EQ(fromFile.size(), QSize(400, 150));
  // Images in different pixel formats do not compare as equal, so both are brought to the same one
  // first.
  EXPECT_TRUE(fromFile.convertToFormat(QImage::Format_ARGB32) ==
              fromWeb.convertToFormat(QImage::Format_ARGB32));

  // While the window shows the graph, the table is the destination ports'.
  state_.view.displayMode = diagram::kTrafficGraph;
  // Written to the same path as before, so the new table has to replace the old one for the file
  // to match the reply.
  ASSERT_TRUE(web::WriteTableCsv(csv.toStdString(), state_, &error)) << error;
  EXPECT_EQ(ReadAll(csv), Get(port_, "/api/table?view=ports&firewall=192.168.0.1&format=csv").body);

  // The folder "none" was not created, so the file cannot be opened; the export must return false
  // and name the path in its message.
  EXPECT_FALSE(web::WriteTableCsv(folder.filePath("none/table.csv").toStdString(), state_, &error));
  EXPECT_NE(error.find("none/table.csv"), std::string::npos);
}

}  // namespace
}  // namespace web_testing
