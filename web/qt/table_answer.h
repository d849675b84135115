// /api/table and the window's Export: a client table built in slices with
// the diagram's own build (TableBuild, the one behind the window's large
// tables), then written a row at a time as JSON or CSV.
//
// The sums are exact for the records as they stood when the build began;
// sessions, peaks and top lists are those of the client's records as they
// stand when its row is written, as the window's large table shows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diagram/compact_table.h"
#include "diagram/table_build.h"
#include "web/sliced_answer.h"
#include "web/view_query.h"

namespace names {
class NameSource;
}
namespace stats {
struct Statistics;
}

namespace web {

class TableAnswer final : public SlicedAnswer {
 public:
  // `statistics` and `names` (may be null) must outlive the answer. The
  // query's scale must be set.
  TableAnswer(const stats::Statistics& statistics, const names::NameSource* names,
              const TableQuery& query);

  bool Produce(std::int64_t units, std::string& out) override;

  // The rows of the finished build; for tests.
  const diagram::CompactTable& Table() const { return table_; }

 private:
  enum class Phase { kBuild, kRows, kDone };

  const stats::Statistics& statistics_;
  const names::NameSource* names_;
  TableQuery query_;
  Phase phase_ = Phase::kBuild;
  diagram::TableBuild build_;
  diagram::CompactTable table_;
  std::int64_t position_ = 0;
  std::int64_t end_ = 0;
  std::vector<std::int32_t> indices_;
};

}  // namespace web
