// The query parameters of /api/graph.png and /api/table, read and checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diagram/view_state.h"

namespace web {

struct HttpRequest;

// A picture is painted and encoded in one piece on the user-interface
// thread, so its size is bounded: the ring's 1,800 buckets fit in this
// width, and a taller graph shows nothing more.
inline constexpr std::int32_t kMaxPictureSide = 2560;
inline constexpr std::int32_t kDefaultGraphWidth = 906;
inline constexpr std::int32_t kDefaultGraphHeight = 300;

enum class TableFormat { kJson, kCsv };

struct GraphQuery {
  diagram::ViewState view;            // displayMode kTrafficGraph and the three filters
  std::optional<std::int32_t> scale;  // 0 ... 3; unset: the window's scale
  std::int32_t offset = 0;            // buckets back from the current one, 0 ... 1799
  std::int32_t width = kDefaultGraphWidth;
  std::int32_t height = kDefaultGraphHeight;
};

struct TableQuery {
  diagram::ViewState view;  // displayMode 1 ... 3 and the firewall and interface filters
  std::optional<std::int32_t> scale;
  TableFormat format = TableFormat::kJson;
  std::int64_t offset = 0;  // the first row's display position
  std::int64_t limit = -1;  // rows at most; -1: all of them
};

// Reads firewall=, interface=, client= (empty or missing: every one),
// scale=1|10|100|1000, offset=, width=, height=. Nothing, with `error` set
// to a sentence for the person, when a value cannot be used.
std::optional<GraphQuery> ReadGraphQuery(const HttpRequest& request, std::string* error);
// Reads view=ports|addresses|sources (default ports), scale=, firewall=,
// interface=, format=json|csv, limit=, offset=.
std::optional<TableQuery> ReadTableQuery(const HttpRequest& request, std::string* error);

// The scale index of a selector's seconds per bucket (1, 10, 100, 1000).
std::optional<std::int32_t> ScaleIndexOf(std::string_view secondsPerBucket);

}  // namespace web
