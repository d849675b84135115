// The readers of names: the names file's parser, the PTR reply's reader and
// the syslog header's host name, on arbitrary bytes. The names file gives
// only names the book finds again and ranges without host bits; the reply
// gives a name or nothing; the host name is a piece of the datagram.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "intake/syslog_host_name.h"
#include "names/name_book.h"
#include "names/names_file.h"
#include "names/ptr_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  names::NamesFileContents contents = names::ParseNamesFile(text);
  std::int32_t lastProblem = 0;
  for (const names::LineProblem& problem : contents.problems) {
    if (problem.line <= lastProblem || problem.reason.empty())
      __builtin_trap();
    lastProblem = problem.line;
  }
  for (const names::Group& group : contents.groups) {
    const std::uint32_t hostBits = group.prefix >= 32 ? 0 : 0xFFFFFFFFu >> group.prefix;
    if (group.prefix > 32 || (group.network & hostBits) != 0 || group.name.empty())
      __builtin_trap();
  }
  const names::NamesFileContents copy = contents;
  const names::NameBook book(std::move(contents));
  for (const names::NamedAddress& client : copy.clients) {
    if (client.name.empty() || client.name.size() > names::kLongestName ||
        book.NameOf(client.address) != client.name) {
      __builtin_trap();
    }
  }
  for (const names::Group& group : copy.groups) {
    const names::Group* holder = book.GroupOf(group.network);
    if (holder == nullptr || holder->prefix < group.prefix)
      __builtin_trap();
  }

  if (const auto reply = names::ReadPtrReply(data, static_cast<int>(size));
      reply && reply->name.empty()) {
    __builtin_trap();
  }

  const std::string_view host = intake::SyslogHostName(text);
  if (host.size() > intake::kLongestHostName ||
      (!host.empty() &&
       (host.data() < text.data() || host.data() + host.size() > text.data() + size))) {
    __builtin_trap();
  }
  return 0;
}
