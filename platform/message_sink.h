// Where the core's messages to the person go. The desktop program installs a
// sink that shows message boxes; tests install one that records; the default
// writes to standard error, one line per message (see MessageLine).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class MessageSink {
 public:
  virtual ~MessageSink() = default;

  // A modal message with an OK button only. Returns after the person has
  // dismissed it (or at once where nobody can see it). Safe from any thread.
  virtual void ShowMessage(const std::string& text) = 0;

  // A notice whose text came from the network: shown as plain text, never as
  // markup, and without holding up the caller. While one notice is still
  // open, further ones are dropped: a flood of them must not bury the
  // screen. Safe from any thread.
  virtual void ShowNetworkNotice(const std::string& text) = 0;

  // A notice of the system's own (a fault it goes on after), shown without
  // holding up the caller. While one such notice is still open, a further
  // one joins it, below the others, unless its text is there already; none
  // is dropped. Safe from any thread.
  virtual void ShowNotice(const std::string& text) { ShowNetworkNotice(text); }

  // Asks the main window to close, ending the run. Safe from any thread; a
  // request made before the window exists still ends the run.
  virtual void RequestClose() = 0;
};

// The process-wide sink. Never null.
MessageSink& Messages();

// Installs `sink` (null restores the default) and returns the previous one.
// Install before other threads start using the sink.
MessageSink* SetMessageSink(MessageSink* sink);

// Shorthand for Messages().ShowMessage(text).
void ShowMessage(const std::string& text);

// What a message is, as its line on standard error names it.
enum class MessageKind {
  kMessage,        // would wait for OK in a box
  kNotice,         // the system's own notice
  kNetworkNotice,  // a notice whose text came from the network
};

// A message as one line for standard error, for a log or a service
// manager's journal to keep: "Syslog: 2026-12-18 14:05:09 notice: text\n",
// the time local at `unixTime`. Line breaks, tabs and other control
// characters in the text become blanks, so that a text (also one from the
// network) can neither split the line nor forge another one.
std::string MessageLine(MessageKind kind, std::string_view text, std::int64_t unixTime);

// Writes MessageLine(kind, text, now) to standard error in one write, so
// that lines from different threads never mix. Safe from any thread.
void WriteMessageLine(MessageKind kind, std::string_view text);

}  // namespace platform
