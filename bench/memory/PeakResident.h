// The process's peak resident size, for the memory programs.
#pragma once

#include <fstream>
#include <string>

namespace kel::bench {

// VmHWM of /proc/self/status, in kB; -1 when it cannot be read.
inline long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace kel::bench
