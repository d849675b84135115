// The parser's entry points, and the choice of its build.
#include <cstring>

#include "intake/conn_parser.h"
#include "intake/conn_parser_build.h"

namespace intake {
namespace {

using Parse = ParseOutcome (*)(const char*, std::size_t, ConnEvent&);

bool ProcessorRunsWide() {
#if defined(SYSLOG_HAVE_WIDE_PARSER)
  // The wide build is compiled for exactly these; the check of AVX2 also
  // asks whether the system saves the wide registers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
#else
  return false;
#endif
}

Parse Chosen() {
  // Decided on the first parse; a thread-safe static, read on every call.
  static const Parse parse = [] {
#if defined(SYSLOG_HAVE_WIDE_PARSER)
    if (ProcessorRunsWide())
      return &wide::ParseDatagram;
#endif
    return &baseline::ParseDatagram;
  }();
  return parse;
}

}  // namespace

ParseOutcome ParseConnEvent(const char* text, ConnEvent& slot) {
  return Chosen()(text, std::strlen(text), slot);
}

ParseOutcome ParseConnEvent(const char* buffer, std::size_t size, ConnEvent& slot) {
  return Chosen()(buffer, size, slot);
}

bool CanUseParserBuild(ParserBuild build) {
  return build == ParserBuild::kBaseline || ProcessorRunsWide();
}

ParseOutcome ParseConnEventWith(ParserBuild build, const char* buffer, std::size_t size,
                                ConnEvent& slot) {
#if defined(SYSLOG_HAVE_WIDE_PARSER)
  if (build == ParserBuild::kWide)
    return wide::ParseDatagram(buffer, size, slot);
#endif
  (void)build;
  return baseline::ParseDatagram(buffer, size, slot);
}

}  // namespace intake
