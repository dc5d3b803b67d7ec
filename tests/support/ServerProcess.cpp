#include "support/ServerProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace kel::test {

ServerProcess StartServerProcess(std::vector<std::string> aArgs, const std::string& aWhat) {
  ServerProcess p;
  // Close-on-exec: another child started later (or at the same time, from another thread)
  // must not inherit our end of this server's input, or closing it would not stop the server.
  // The child's own ends become its 0 and 1 through dup2, which clears the flag.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<char*> argv;
  for (auto& a : aArgs) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  p.Stdin = in[1];
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + aWhat);
  }
  p.Pid = pid;
  FILE* f = fdopen(out[0], "r");
  char line[64] = {};
  if (!f || !std::fgets(line, sizeof line, f) || std::sscanf(line, "PORT %d", &p.Port) != 1) {
    if (f) std::fclose(f);
    else close(out[0]);
    throw std::runtime_error(aWhat + " did not start");
  }
  std::fclose(f);
  return p;
}

}  // namespace kel::test
