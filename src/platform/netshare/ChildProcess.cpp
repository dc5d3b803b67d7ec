/*
 * Runs one program to its end and returns what it printed and how it ended. RunProgram resolves
 * the name through Locate, spawns the file with both output streams on one Pipe, drains that pipe
 * and then reaps the child. Pipe and SpawnActions release their resources on every return. The
 * order matters: the parent reads to end of file before it waits, because a child blocked on a
 * full pipe would never exit.
 */
#include "platform/netshare/ChildProcess.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/rtl/SysUtils.h"

extern char** environ;

namespace kel::netshare {

namespace {

class Pipe {
 public:
  Pipe() {
    // Close-on-exec on both ends leaves the child only the copies that dup2 makes at 1 and 2.
    if (::pipe2(FFd, O_CLOEXEC) != 0) FFd[0] = FFd[1] = -1;
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool Ok() const { return FFd[0] >= 0; }
  int Read() const { return FFd[0]; }
  int Write() const { return FFd[1]; }
  void CloseRead() { Close(FFd[0]); }
  void CloseWrite() { Close(FFd[1]); }

 private:
  // The reset to -1 makes a second close harmless: the destructor runs after CloseWrite, when the
  // number may already belong to another descriptor.
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int FFd[2];
};

class SpawnActions {
 public:
  SpawnActions() { FOk = posix_spawn_file_actions_init(&FActions) == 0; }
  ~SpawnActions() {
    if (FOk) posix_spawn_file_actions_destroy(&FActions);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool Ok() const { return FOk; }
  posix_spawn_file_actions_t* Get() { return &FActions; }

 private:
  posix_spawn_file_actions_t FActions;
  bool FOk = false;
};

bool IsExecutable(const std::string& aFile) {
  struct stat st;
  return ::stat(aFile.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(aFile.c_str(), X_OK) == 0;
}

std::string Locate(const std::string& aProgram) {
  if (aProgram.find('/') != std::string::npos) return aProgram;
  std::string folders;
  if (const char* path = std::getenv("PATH")) folders = path;
  folders += ":/usr/sbin:/sbin:/usr/bin:/bin";
  for (const std::string& folder : rtl::Split(folders, ':')) {
    // An empty item, which a shell would take as the current folder, is skipped.
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + aProgram;
    if (IsExecutable(candidate)) return candidate;
  }
  return std::string();
}

}  // namespace

ProgramResult RunProgram(const std::string& aProgram, const std::vector<std::string>& aArgs) {
  ProgramResult result;
  const std::string file = Locate(aProgram);
  if (file.empty()) {
    result.SpawnError = ENOENT;
    return result;
  }
  std::vector<std::string> args;
  args.reserve(aArgs.size() + 1);
  args.push_back(aProgram);
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  // These pointers lead into the strings of args, so args must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Pipe out;
  SpawnActions actions;
  if (!out.Ok() || !actions.Ok()) {
    result.SpawnError = errno ? errno : EMFILE;
    return result;
  }
  int rc = posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.Get(), out.Write(), 1);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.Get(), out.Write(), 2);
  pid_t pid = -1;
  if (rc == 0) rc = posix_spawn(&pid, file.c_str(), actions.Get(), nullptr, argv.data(), environ);
  // While the parent holds a write end, the read below never reports end of file.
  out.CloseWrite();
  if (rc != 0) {
    result.SpawnError = rc;
    return result;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(out.Read(), buffer, sizeof buffer);
    if (n > 0) {
      // A chatty program is not allowed to fill memory: keep the first 64 KB.
      if (result.Output.size() < 65536) result.Output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return result;
  // A child killed by a signal keeps the initial -1.
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace kel::netshare
