// What the driver tests share: an environment variable set for a scope, the message of a
// failing call, and a real IPP printer (ippeveprinter on loopback) that records its jobs.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kelNFELib.hpp"
#include "platform/rtl/Files.h"
#include "support/TempDir.h"

// Gives a test a live printer at Uri. SetUp starts a private D-Bus daemon, puts its address in the
// environment through an EnvScope, then starts the printer, which inherits that address, and waits
// until its port answers. A job sent there runs a script that leaves the document and its
// attributes in Dir, where JobEnv waits for them. Each step needs what the one before it left, and
// TearDown stops the processes in reverse order.
extern char** environ;

namespace kel::danfe {

// Sets an environment variable for the life of the object.
class EnvScope {
 public:
  EnvScope(const char* aName, const std::string& aValue) : FName(aName) {
    // Copied before setenv, which may invalidate the pointer getenv gave. FHad tells a variable
    // that was set but empty from one that was unset.
    if (const char* old = std::getenv(aName)) FOld = old, FHad = true;
    ::setenv(aName, aValue.c_str(), 1);
  }
  ~EnvScope() { FHad ? ::setenv(FName, FOld.c_str(), 1) : ::unsetenv(FName); }

 private:
  // Only the pointer is kept, so the name must outlive the object, as a string literal does.
  const char* FName;
  std::string FOld;
  bool FHad = false;
};

template <class F>
inline std::string Message(F aCall) {
  try {
    aCall();
  } catch (const EkelException& e) {
    return e.Message();
  }
  // Other exception types pass through to the test. This text makes a search for an expected
  // message fail visibly when the call succeeds.
  return "(no exception)";
}

// ippeveprinter on a free loopback port, registering with a private D-Bus bus (its DNS-SD
// client needs one), running a command that records each job's document and attributes.
class IppPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    Spool = Dir.File("spool");
    ASSERT_TRUE(rtl::ForceDirectories(Spool));
    // job.env is renamed into place last, so once it exists job.pdf is complete. The sort puts
    // CONTENT_TYPE before IPP_COPIES whatever the order of the environment.
    Dir.Write("job.sh", "#!/bin/sh\nenv | grep -E '^(IPP_COPIES|CONTENT_TYPE)=' | sort > '" +
                            Dir.File("job.env.tmp") + "'\ncp \"$1\" '" + Dir.File("job.pdf") +
                            "'\nmv '" + Dir.File("job.env.tmp") + "' '" + Dir.File("job.env") + "'\n");
    ::chmod(Dir.File("job.sh").c_str(), 0700);
    Dbus = Start({DBUS_DAEMON, "--session", "--nofork", "--address=unix:dir=" + Dir.Path(),
                  "--print-address=1"},
                 Dir.File("bus.addr"));
    std::string addr;
    // The newline marks a fully written address; up to 200 waits of 10 ms, about 2 seconds.
    for (int i = 0; i < 200 && addr.find('\n') == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      rtl::ReadFileBytes(Dir.File("bus.addr"), addr);
    }
    ASSERT_NE(addr.find('\n'), std::string::npos) << "dbus-daemon gave no address";
    Bus = std::make_unique<EnvScope>("DBUS_SYSTEM_BUS_ADDRESS", addr.substr(0, addr.find('\n')));
    // FreePort releases the port before the printer binds it, so another process can take it in
    // between; each new attempt picks another port.
    for (int attempt = 0; attempt < 5 && Port == 0; ++attempt) {
      const int port = FreePort();
      Printer = Start({IPPEVEPRINTER, "-p", std::to_string(port), "-r", "off", "-f", Formatos,
                       "-d", Spool, "-c", Dir.File("job.sh"), "-n", "localhost", "DanfeTeste"},
                      Dir.File("ipp.log"));
      if (WaitListening(port)) Port = port;
      else Stop(Printer);
    }
    ASSERT_NE(Port, 0) << Dir.Read("ipp.log") << Dir.Read("bus.addr");
    Uri = "ipp://127.0.0.1:" + std::to_string(Port) + "/ipp/print";
  }
  void TearDown() override {
    // Also runs when SetUp failed halfway: a process that never started has pid 0 and is skipped.
    Stop(Printer);
    Stop(Dbus);
  }

  // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back.
  static int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }
  static bool WaitListening(int aPort) {
    for (int i = 0; i < 300; ++i) {
      // A new socket for each try, as one whose connect failed can't be portably reused.
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(aPort));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(fd);
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  static pid_t Start(const std::vector<std::string>& aArgs, const std::string& aOut) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, aOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the open of descriptor 1, so that errors land in the same log.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> argv;
    for (const auto& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // argv[0] must be a path, since posix_spawn doesn't search PATH.
    const int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : 0;
  }
  static void Stop(pid_t& aPid) {
    if (aPid <= 0) return;
    ::kill(aPid, SIGTERM);
    ::waitpid(aPid, nullptr, 0);
    // Makes a second Stop do nothing, so a reaped pid is never signalled again.
    aPid = 0;
  }
  // Waits for the job command to have recorded a job.
  std::string JobEnv() {
    std::string env;
    for (int i = 0; i < 500 && env.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      rtl::ReadFileBytes(Dir.File("job.env"), env);
    }
    return env;
  }

  // The document formats the printer takes.
  std::string Formatos = "application/pdf";
  test::TempDir Dir;
  std::string Spool, Uri;
  pid_t Dbus = 0, Printer = 0;
  int Port = 0;
  std::unique_ptr<EnvScope> Bus;
};

}  // namespace kel::danfe
