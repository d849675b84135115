// The web view's request reader on arbitrary bytes: it must never read
// past its input, must keep its bounds, and a head it accepts must be read
// the same way again from the bytes it says it took.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "web/http_request.h"
#include "web/view_query.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  web::HttpRequest request;
  std::size_t headBytes = 0;
  const web::HeadStatus status = web::ParseRequestHead(bytes, request, &headBytes);
  if (status == web::HeadStatus::kIncomplete && size >= web::kMaxHeadBytes)
    __builtin_trap();
  if (status != web::HeadStatus::kComplete)
    return 0;
  if (headBytes > size || headBytes > web::kMaxHeadBytes || request.path.empty() ||
      request.path.front() != '/' || request.query.size() > web::kMaxQueryValues)
    __builtin_trap();
  web::HttpRequest again;
  std::size_t againBytes = 0;
  if (web::ParseRequestHead(bytes.substr(0, headBytes), again, &againBytes) !=
          web::HeadStatus::kComplete ||
      againBytes != headBytes || again.path != request.path || again.query != request.query)
    __builtin_trap();
  std::string error;
  (void)web::ReadGraphQuery(request, &error);
  (void)web::ReadTableQuery(request, &error);
  return 0;
}
