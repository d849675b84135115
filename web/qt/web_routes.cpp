/*
 * Turns one parsed request into an Answer: the method is checked first, then the token, then the
 * path. Short answers are complete in `body` when Route returns. The selectors and the table only
 * get a producer in `sliced`, which WebConnection runs later, slice by slice, against the same
 * live state.
 */
#include "web/qt/web_routes.h"

#include "stats/statistics.h"
#include "ui/process_state.h"
#include "web/http_request.h"
#include "web/metrics_text.h"
#include "web/page_html.h"
#include "web/qt/graph_picture.h"
#include "web/qt/table_answer.h"
#include "web/selectors_answer.h"
#include "web/status_report.h"

#ifndef SYSLOG_VERSION
// Goes into the metrics text when the build defines no version.
#define SYSLOG_VERSION "unknown"
#endif

namespace web {

// The content type stays at Answer's default, plain text.
Answer TextAnswer(int status, std::string text) {
  Answer answer;
  answer.status = status;
  answer.body = std::move(text) + "\n";
  return answer;
}

Answer Route(const HttpRequest& request, const AccessRule& rule, ui::ProcessState& state) {
  if (request.method != "GET")
    return TextAnswer(405, "Only GET is answered here.");
  // Checked before the path is looked at, so a request without a token gets 401 for unknown paths
  // as well and learns nothing of which exist.
  if (!Authorized(rule, request)) {
    Answer answer = TextAnswer(401, "A token is needed: Authorization: Bearer TOKEN, or ?token=.");
    answer.askForToken = true;
    return answer;
  }
  const std::string& path = request.path;
  Answer answer;
  if (path == "/") {
    answer.contentType = "text/html; charset=utf-8";
    answer.body.assign(PageHtml());
  } else if (path == "/api/status") {
    answer.contentType = "application/json";
    answer.body = StatusJson(TakeStatus(state.statistics, state.queue, state.intake));
  } else if (path == "/metrics") {
    answer.contentType = kMetricsContentType;
    answer.body = MetricsText(TakeStatus(state.statistics, state.queue, state.intake),
                              state.statistics.histories.Counters(), SYSLOG_VERSION);
  } else if (path == "/api/selectors") {
    answer.contentType = "application/json";
    // "clients=N" lists the first N clients only: the page's list need not
    // carry a million of them every few seconds.
    std::size_t maxClients = SIZE_MAX;
    if (const std::string* text = request.QueryValue("clients"); text != nullptr) {
      std::string error;
      HttpRequest bounded;
      // Borrows the table query's number parsing by passing the text as its "limit": "clients=50"
      // gives 50. A negative limit is refused below, since the cast to size_t would turn -1 into
      // SIZE_MAX, the whole list.
      bounded.query = {{"limit", *text}};
      const std::optional<TableQuery> limit = ReadTableQuery(bounded, &error);
      if (!limit || limit->limit < 0)
        return TextAnswer(400, "\"clients\" must be a number.");
      maxClients = static_cast<std::size_t>(limit->limit);
    }
    answer.sliced =
        std::make_unique<SelectorsAnswer>(state.statistics.clientRecords, state.names, maxClients);
  } else if (path == "/api/graph.png") {
    std::string error;
    std::optional<GraphQuery> query = ReadGraphQuery(request, &error);
    if (!query)
      return TextAnswer(400, error);
    // PaintGraphPicture would fall back to the clock's scale itself, but its contract asks for a
    // set one.
    if (!query->scale)
      query->scale = state.statistics.clock.scaleIndex;
    answer.contentType = "image/png";
    const QByteArray png = PngOf(PaintGraphPicture(state.statistics, state.intake, *query));
    answer.body.assign(png.constData(), static_cast<std::size_t>(png.size()));
  } else if (path == "/api/table") {
    std::string error;
    std::optional<TableQuery> query = ReadTableQuery(request, &error);
    if (!query)
      return TextAnswer(400, error);
    // TableAnswer reads the scale once, as it starts the build, so changing the window's scale
    // later does not alter a table under way.
    if (!query->scale)
      query->scale = state.statistics.clock.scaleIndex;
    answer.contentType =
        query->format == TableFormat::kCsv ? "text/csv; charset=utf-8" : "application/json";
    // The query is copied into the answer, but the statistics are held by reference and must
    // outlive it.
    answer.sliced = std::make_unique<TableAnswer>(state.statistics, state.names, *query);
  } else {
    return TextAnswer(404, "No such page.");
  }
  return answer;
}

}  // namespace web
