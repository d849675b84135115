// The simulator's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simulator {

struct SimulatorOptions {
  std::uint32_t destinationAddress = 0x7F000001;  // 127.0.0.1
  std::uint16_t destinationPort = 514;
  double rate = 1000.0;
  std::uint64_t count = 0;       // 0: not given
  double durationSeconds = 0.0;  // 0: not given
  std::uint64_t seed = 1;
  int firewalls = 2;
  int clients = 40;
  bool help = false;
};

struct ParsedOptions {
  SimulatorOptions options;
  std::string error;  // empty when the command line was fine
};

// Reads the arguments after the program name. An unknown option, a missing
// or malformed value and a value out of range each give an error that names
// the argument.
ParsedOptions ParseSimulatorOptions(const std::vector<std::string>& arguments);

// The text of --help.
std::string SimulatorUsage();

}  // namespace simulator
