// /api/graph.png and the window's Export: the traffic graph of any view,
// drawn by the window's own painter (diagram::Dgr) off screen.
#pragma once

#include <QByteArray>
#include <QImage>

#include "web/view_query.h"

namespace intake {
struct IntakeState;
}
namespace stats {
struct Statistics;
}

namespace web {

// The picture the window paints for the query's view, scale and scroll
// offset at the query's size (the query's scale must be set). The scale is
// the bucket clock's, which the painter reads: it is set for the paint and
// put back before this returns, and since cycles run on this same thread
// none can see it in between.
QImage PaintGraphPicture(stats::Statistics& statistics, const intake::IntakeState& intake,
                         const GraphQuery& query);

// The picture as PNG.
QByteArray PngOf(const QImage& picture);

}  // namespace web
