// The process-wide state of one run, in one place. Start-up builds it fresh
// (every value at its start value) and shutdown releases it. Which thread
// writes what is said where each piece is declared: the intake state and
// the queue are shared with the receiver thread; everything else belongs to
// the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "diagram/view_state.h"
#include "intake/drain_request.h"
#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "intake/sender_filter.h"
#include "names/name_source.h"
#include "platform/log_file.h"
#include "stats/statistics.h"

namespace ui {

// The settings that are not kept elsewhere. The logging switches live in
// IntakeState (the receiver reads them for every datagram) and the session
// life time in Statistics (the ageing reads it every cycle).
struct Settings {
  std::int32_t listenPort = 0;     // "Port"; the receiver binds it once, at its start
  std::int32_t bufferSizeKb = 0;   // "Buffer size"; read once by the receiver
  std::int32_t queueLength = 0;    // "Queue length" as shown, edited and stored
  std::int32_t queueCapacity = 0;  // the slots of this run's queue, fixed for the run
  // The port this run's receiver binds, fixed at its start: "Port" may be
  // changed meanwhile for the next run, but the statistics are this one's.
  std::int32_t runPort = 0;
  // "Client limit": the most client records; 0 sets it from the memory the
  // program may use. A change applies at once.
  std::int32_t clientLimit = 0;
  // "Firewalls": the senders whose datagrams are taken, as entered;
  // empty takes every sender. A change applies at once.
  std::string firewalls;
  // "Listen address": the one local address the socket binds; empty binds
  // every one. Read once by the receiver, at its start.
  std::string listenAddress;
  // "Look up names": 1 asks the name servers for the names of the clients
  // the names file does not name, 0 does not. A change applies at once.
  std::int32_t lookUpNames = 1;
  // "Name server": "address[:port]" of the one server to ask instead of
  // the system's configured ones; empty asks those. A change applies at
  // once.
  std::string nameServer;
};

struct ProcessState {
  Settings settings;
  intake::IntakeState intake;
  intake::EventQueue queue;
  // Raised by the receiver when the queue is more than half full; the main
  // window answers with an extra drain.
  intake::DrainRequest drainRequest;
  platform::LogFile logFile;  // "Syslog.txt"; written by the receiver thread only
  stats::Statistics statistics;
  diagram::ViewState view;
  std::int32_t windowShown = 0;  // 1 while the main window is shown from the tray icon
  // Hands a changed "Firewalls" setting to the receiver; set by start-up
  // once the receiver exists. May be empty.
  std::function<void(const intake::SenderFilter&)> senderFilterChanged;
  // Who the addresses are; set by start-up, may be null (then every name
  // reads as unknown). Owned by start-up, outlives the window.
  names::NameSource* names = nullptr;
};

}  // namespace ui
