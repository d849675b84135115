#include "intake/drain_request.h"

namespace intake {

bool DrainRequest::Raise() {
  // The plain load keeps the common case (a request already waits) free of
  // a read-modify-write on a line the other thread also writes.
  if (outstanding_.load(std::memory_order_relaxed))
    return false;
  if (outstanding_.exchange(true, std::memory_order_acq_rel))
    return false;
  wake_.Signal();
  return true;
}

bool DrainRequest::Take() {
  // The wake-up is cleared before the flag: a request raised after the flag
  // is cleared signals anew, and that signal is never lost to this clear.
  wake_.Clear();
  return outstanding_.exchange(false, std::memory_order_acq_rel);
}

}  // namespace intake
