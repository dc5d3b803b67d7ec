// Starts a test server program as a child process whose first output line is "PORT n": its
// standard input is a pipe the caller keeps (closing it may tell the server to stop).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kel::test {

struct ServerProcess {
  pid_t Pid = -1;
  int Stdin = -1;
  int Port = 0;
};

// aArgs[0] is the program's path. Raises std::runtime_error with aWhat when the program does
// not start or does not announce its port; the child, if any, is then left to the caller.
ServerProcess StartServerProcess(std::vector<std::string> aArgs, const std::string& aWhat);

}  // namespace kel::test
