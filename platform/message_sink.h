// Where the core's messages to the person go. The desktop program installs a
// sink that shows message boxes; tests install one that records; the default
// writes to standard error.
#pragma once

#include <string>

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

}  // namespace platform
