// The web view's one page: HTML, CSS and JavaScript built into the program,
// loading nothing from elsewhere.
#pragma once

#include <string_view>

namespace web {

std::string_view PageHtml();

}  // namespace web
