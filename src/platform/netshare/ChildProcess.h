// Runs a program with an argument vector, never through a shell, and collects what it writes.
// Any thread: nothing is shared between runs.
#pragma once

#include <string>
#include <vector>

namespace kel::netshare {

struct ProgramResult {
  int SpawnError = 0;  // errno when the program could not be started; 0 when it ran
  int ExitCode = -1;   // its exit status; -1 when it did not exit normally
  std::string Output;  // standard output and standard error, interleaved as written
};

// aProgram with a "/" is run as named; a bare name is looked up in PATH, then in the system
// folders where mount helpers live (/usr/sbin, /sbin, /usr/bin, /bin), since services often
// run with a PATH that lacks them. Standard input is /dev/null; the environment is the
// caller's.
ProgramResult RunProgram(const std::string& aProgram, const std::vector<std::string>& aArgs);

}  // namespace kel::netshare
