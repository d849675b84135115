// The connection parser as one key search after another, each a strstr from
// where the previous value begins. It is the plain statement of what
// ParseConnEvent must do, kept for the differential tests, the fuzz target
// and the benchmark that hold the fast parser to it; the program itself
// does not use it.
#pragma once

#include "intake/conn_parser.h"

namespace intake::reference {

// Same contract as intake::ParseConnEvent, outcome and every byte it writes
// into `slot` alike.
ParseOutcome ParseConnEvent(const char* text, ConnEvent& slot);

}  // namespace intake::reference
