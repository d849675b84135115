// /api/graph.png against the window's own paint of the same view: the
// diagram window as the main window makes it, its filters, scale and
// scroll offset set through the handlers a person's clicks reach.
#include <QImage>
#include <QWidget>

#include "diagram/dgr.h"
#include "tests/web_qt/web_fixture.h"

namespace web_testing {
namespace {

using WebGraphTest = WebFixture;

TEST_F(WebGraphTest, PictureIsTheWindowsPaintPixelForPixel) {
  // Each case gives one view twice: as the query for the server and as the values set on the
  // window. `scale` is the index, so scale=10 in the query goes with 1 here.
  struct Case {
    const char* name;
    std::string query;
    std::uint32_t firewall;
    const char* interfaceName;
    std::uint32_t client;
    std::int32_t scale;
    std::int32_t lineSteps;  // scroll steps of 18 buckets back
    QSize size;
  };
  // In "scrolled", offset=36 matches two scroll steps of 18 buckets.
  const Case cases[] = {
      {"all", "scale=1", 0, "", 0, 0, 0, {906, 300}},
      {"one_client", "scale=1&client=10.0.0.3", 0, "", 0x0A000003, 0, 0, {906, 300}},
      {"firewall_interface_10s",
       "scale=10&firewall=192.168.0.2&interface=wan",
       0xC0A80002,
       "wan",
       0,
       1,
       0,
       {640, 200}},
      {"scrolled", "scale=1&offset=36", 0, "", 0, 0, 2, {500, 180}},
      {"narrow", "scale=1", 0, "", 0, 0, 0, {60, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so that no filter carries over. The window is given this object
    // before the filters are set, and has to see the changes made to it afterwards.
    diagram::ViewState view;
    QWidget parent;
    diagram::Dgr* window =
        diagram::Dgr::Create(&parent, QRect(QPoint(0, 25), c.size), diagram::Dgr::kDiagramId,
                             state_.statistics, state_.intake, view);
    view.filterFirewall = c.firewall;
    std::strcpy(view.filterInterface, c.interfaceName);
    view.filterClient = c.client;
    // The scale belongs to the statistics' clock, which the server reads too, not to the view. It
    // is put back before the request, so the picture can only get its scale from the query.
    const std::int32_t shownScale = state_.statistics.clock.scaleIndex;
    state_.statistics.clock.SelectScale(c.scale);
    window->OnSize(c.size.width(), c.size.height());
    for (std::int32_t i = 0; i < c.lineSteps; ++i) window->OnHScroll(diagram::kLineLeft, 0);
    window->Paint(c.size);
    const QImage painted = window->Frame().convertToFormat(QImage::Format_ARGB32);
    state_.statistics.clock.SelectScale(shownScale);

    // The size goes into the query as well: the narrow case asks for scale=1&width=60&height=40.
    const Reply reply =
        Get(port_, "/api/graph.png?" + c.query + "&width=" + std::to_string(c.size.width()) +
                       "&height=" + std::to_string(c.size.height()));
    ASSERT_EQ(reply.status, 200);
    EXPECT_NE(reply.head.find("Content-Type: image/png"), std::string::npos);
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(QByteArray::fromStdString(reply.body), "PNG"));
    // The decoded PNG may come in another pixel format than the frame, and images compare as equal
    // only in the same format.
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(picture.size(), painted.size());
    EXPECT_TRUE(picture == painted);
    // The picture shows traffic, not a white page.
    bool drawn = false;
    // Both loops end at the first pixel that is not opaque white, 0xFFFFFFFF. Without this check
    // two blank pictures would count as a match.
    for (int y = 0; y < picture.height() && !drawn; ++y) {
      for (int x = 0; x < picture.width() && !drawn; ++x)
        drawn = picture.pixel(x, y) != 0xFFFFFFFFu;
    }
    EXPECT_TRUE(drawn);
  }
}

}  // namespace
}  // namespace web_testing
