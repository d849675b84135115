/*
 * Turns the query parameters of a request into checked GraphQuery and TableQuery values. Each
 * query starts from its defaults, and the small readers overwrite a field only when its parameter
 * is present and not empty. The readers are chained so that the first failure stops the rest,
 * leaves its sentence in the error text and makes the whole query empty, so a half-read query
 * never reaches the caller.
 */
#include "web/view_query.h"

#include <cstring>

#include "intake/ipv4_text.h"
#include "stats/traffic_history.h"
#include "web/http_request.h"
#include "web/table_rows.h"

namespace web {
namespace {

// A decimal number from `lowest` to `highest`, digits only.
std::optional<std::int64_t> ReadNumber(std::string_view text, std::int64_t lowest,
                                       std::int64_t highest) {
  // Twelve digits at most keep the sum below 10^12, far from overflowing 64 bits, so the range can
  // be checked after the loop. Signs and blanks are refused, while leading zeros are read: "007"
  // is 7.
  if (text.empty() || text.size() > 12)
    return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < lowest || value > highest)
    return std::nullopt;
  return value;
}

// Reads the firewall, interface and client filters into `view`.
bool ReadFilters(const HttpRequest& request, diagram::ViewState& view, bool withClient,
                 std::string* error) {
  struct AddressFilter {
    const char* name;
    std::uint32_t diagram::ViewState::*field;
  };
  // Pointers to members let one loop parse both addresses straight into the view. If parsing fails
  // the field's content no longer matters, because the callers then drop the whole query.
  const AddressFilter filters[] = {{"firewall", &diagram::ViewState::filterFirewall},
                                   {"client", &diagram::ViewState::filterClient}};
  for (const AddressFilter& filter : filters) {
    if (!withClient && filter.field == &diagram::ViewState::filterClient)
      continue;
    const std::string* text = request.QueryValue(filter.name);
    if (text == nullptr || text->empty())
      continue;
    if (!intake::ParseStrictIPv4(*text, view.*filter.field)) {
      *error = std::string("\"") + filter.name + "\" must be a dotted address.";
      return false;
    }
  }
  if (const std::string* name = request.QueryValue("interface")) {
    // A name needs one byte more than its length for the terminating zero, so a length equal to
    // the array's size is already too long. A zero inside the name would end it early and filter
    // by a different interface, so it is refused as well.
    if (name->size() >= sizeof view.filterInterface || name->find('\0') != std::string::npos) {
      *error = "\"interface\" is at most 15 characters.";
      return false;
    }
    // The extra byte copies the terminating zero that c_str guarantees. An empty parameter thus
    // stores an empty name.
    std::memcpy(view.filterInterface, name->c_str(), name->size() + 1);
  }
  return true;
}

// A missing or empty scale is no error: the optional stays unset, which leaves the choice to the
// window's scale.
bool ReadScale(const HttpRequest& request, std::optional<std::int32_t>& scale, std::string* error) {
  const std::string* text = request.QueryValue("scale");
  if (text == nullptr || text->empty())
    return true;
  scale = ScaleIndexOf(*text);
  if (!scale) {
    *error = "\"scale\" is 1, 10, 100 or 1000.";
    return false;
  }
  return true;
}

// For a missing or empty parameter the value is left as the caller set it, so callers must put the
// default there first. A default may lie outside the bounds.
bool ReadBounded(const HttpRequest& request, const char* name, std::int64_t lowest,
                 std::int64_t highest, std::int64_t& value, std::string* error) {
  const std::string* text = request.QueryValue(name);
  if (text == nullptr || text->empty())
    return true;
  const std::optional<std::int64_t> number = ReadNumber(*text, lowest, highest);
  if (!number) {
    *error = std::string("\"") + name + "\" must be a number from " + std::to_string(lowest) +
             " to " + std::to_string(highest) + ".";
    return false;
  }
  value = *number;
  return true;
}

}  // namespace

std::optional<std::int32_t> ScaleIndexOf(std::string_view secondsPerBucket) {
  for (std::int32_t i = 0; i < stats::kScaleCount; ++i) {
    // The texts are compared, not the numbers, so "010" matches nothing although it reads as 10.
    if (secondsPerBucket == std::to_string(stats::kScales[i].secondsPerBucket))
      return i;
  }
  return std::nullopt;
}

std::optional<GraphQuery> ReadGraphQuery(const HttpRequest& request, std::string* error) {
  GraphQuery query;
  query.view.displayMode = diagram::kTrafficGraph;
  // ReadBounded writes 64-bit values, so the three numbers are read into locals and narrowed at
  // the end. The bounds given below make that lossless: no side exceeds 2,560 and no offset
  // reaches the length of the ring.
  std::int64_t offset = 0;
  std::int64_t width = kDefaultGraphWidth;
  std::int64_t height = kDefaultGraphHeight;
  if (!ReadFilters(request, query.view, true, error) || !ReadScale(request, query.scale, error) ||
      !ReadBounded(request, "offset", 0, stats::kBucketsPerRing - 1, offset, error) ||
      !ReadBounded(request, "width", 1, kMaxPictureSide, width, error) ||
      !ReadBounded(request, "height", 1, kMaxPictureSide, height, error))
    return std::nullopt;
  query.offset = static_cast<std::int32_t>(offset);
  query.width = static_cast<std::int32_t>(width);
  query.height = static_cast<std::int32_t>(height);
  return query;
}

std::optional<TableQuery> ReadTableQuery(const HttpRequest& request, std::string* error) {
  TableQuery query;
  // The default table, kept when the view parameter is missing or empty.
  query.view.displayMode = diagram::kDestinationPortTable;
  if (const std::string* view = request.QueryValue("view"); view != nullptr && !view->empty()) {
    const std::optional<std::int32_t> mode = TableDisplayMode(*view);
    const bool known = mode.has_value();
    if (known)
      query.view.displayMode = *mode;
    if (!known) {
      *error = "\"view\" is ports, addresses or sources.";
      return std::nullopt;
    }
  }
  if (const std::string* format = request.QueryValue("format");
      format != nullptr && !format->empty()) {
    if (*format == "csv") {
      // "json" needs no branch of its own, since it is already the query's default.
      query.format = TableFormat::kCsv;
    } else if (*format != "json") {
      *error = "\"format\" is json or csv.";
      return std::nullopt;
    }
  }
  // 2^31 is one more than the highest 32-bit position, so every such row can be reached. The shift
  // is done in 64 bits because the value does not fit a 32-bit int. The default limit of -1,
  // meaning all rows, lies below the lower bound: it can only come from leaving the parameter out,
  // while a limit of 0 is accepted as it stands.
  constexpr std::int64_t kMostRows = std::int64_t{1} << 31;
  if (!ReadFilters(request, query.view, true, error) || !ReadScale(request, query.scale, error) ||
      !ReadBounded(request, "offset", 0, kMostRows, query.offset, error) ||
      !ReadBounded(request, "limit", 0, kMostRows, query.limit, error))
    return std::nullopt;
  return query;
}

}  // namespace web
