// The colours of the diagram's pens and brushes, as 0xRRGGBB. Sent traffic
// is drawn in blue tones, received traffic in red tones, and the band both
// share in violet.
#pragma once

#include <cstdint>

namespace diagram {

constexpr std::uint32_t kGridPen = 0x9F9F9F;        // value grid and time lines
constexpr std::uint32_t kSentPen = 0x8080C8;        // traces starting at a sent point
constexpr std::uint32_t kReceivedPen = 0xC88080;    // traces starting at a received point
constexpr std::uint32_t kOverlapBrush = 0xBE96F0;   // below both values
constexpr std::uint32_t kSentBrush = 0xB4B4FF;      // where sent is above received
constexpr std::uint32_t kReceivedBrush = 0xFFACAC;  // where received reaches above sent
constexpr std::uint32_t kWhite = 0xFFFFFF;

}  // namespace diagram
