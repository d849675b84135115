#include "web/qt/graph_picture.h"

#include <QBuffer>
#include <memory>

#include "diagram/dgr.h"
#include "stats/statistics.h"

namespace web {

QImage PaintGraphPicture(stats::Statistics& statistics, const intake::IntakeState& intake,
                         const GraphQuery& query) {
  diagram::ViewState view = query.view;
  // A window of its own that is never shown: the same painter, with the
  // filters and the offset of the query instead of the window's.
  std::unique_ptr<diagram::Dgr> window(
      diagram::Dgr::Create(nullptr, QRect(0, 0, query.width, query.height),
                           diagram::Dgr::kDiagramId, statistics, intake, view));
  window->bucketOffset = query.offset;
  stats::BucketClock& clock = statistics.clock;
  const std::int32_t shownScale = clock.scaleIndex;
  const std::int32_t shownSeconds = clock.bucketSeconds;
  clock.SelectScale(query.scale.value_or(shownScale));
  window->Paint(QSize(query.width, query.height));
  clock.scaleIndex = shownScale;
  clock.bucketSeconds = shownSeconds;
  return window->Frame();
}

QByteArray PngOf(const QImage& picture) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return bytes;
}

}  // namespace web
