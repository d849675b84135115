// What each path of the web view answers. Every endpoint only reads.
#pragma once

#include <memory>
#include <string>

#include "web/access_token.h"
#include "web/sliced_answer.h"

namespace ui {
struct ProcessState;
}

namespace web {

struct HttpRequest;

struct Answer {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;  // the whole body, or its start when `sliced` is set
  // The rest of a long body, produced between turns of the loop. May be
  // null.
  std::unique_ptr<SlicedAnswer> sliced;
  bool askForToken = false;  // a 401: the answer names the Bearer scheme
};

// The answer to a request whose head was read. `state` is read between
// cycles, on the user-interface thread.
Answer Route(const HttpRequest& request, const AccessRule& rule, ui::ProcessState& state);

// A short answer of `status` with a one-line text.
Answer TextAnswer(int status, std::string text);

}  // namespace web
