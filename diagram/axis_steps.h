// Round traffic figures to steps that read well, and write them briefly.
// Both functions are pure: the graph uses them for its value axis and the
// client tables for their sent and received columns.
#pragma once

#include <cstdint>
#include <string>

namespace diagram {

// Rounds `value` (not negative) up to a multiple of a step that is 1, 2, 3
// or 5 times a power of ten and about a d-th of the value, where d is the
// number of 50-pixel steps that fit `span` pixels (at least 1). `step`
// receives the step used. A value of 1 comes back as 1, and a value below d
// comes back as value + 1 with a step of 1.
//
// The step is 64 bits wide so that axis tops beyond 2^32 keep their true
// step; below that every result is the same as with a 32-bit step.
std::int64_t RoundUpToStep(std::int64_t value, std::int32_t span, std::uint64_t& step);

// Writes `value` (not negative) briefly: whole thousands drop their zeros
// and gain " K", " M", " G", " T" or " P"; a longer number that then ends in
// two zeros gets one decimal and the next unit without a space ("1.5K").
std::string UnitLabel(std::int64_t value);

}  // namespace diagram
