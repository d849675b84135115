// A long answer (a table of a million rows, the list of every client),
// produced a piece at a time between the turns of the user-interface
// thread's event loop, so that no aggregation cycle waits long for it.
#pragma once

#include <cstdint>
#include <string>

namespace web {

class SlicedAnswer {
 public:
  virtual ~SlicedAnswer() = default;
  // Does up to `units` steps of work (a record read, a row written),
  // appending what is ready to `out`; true once the answer is complete.
  // Between two calls the statistics may change (a cycle runs); each
  // answer says what it then does.
  virtual bool Produce(std::int64_t units, std::string& out) = 0;
};

}  // namespace web
