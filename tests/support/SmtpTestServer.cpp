/*
 * Turns the options into command-line arguments, starts the Python server and reads the message
 * folders it writes under FDir. The constructor returns once the server has announced its port.
 * The destructor closes the server's input and reaps the process in its body, so the server is
 * gone before the member FDir removes the folder.
 */
#include "support/SmtpTestServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "support/ServerProcess.h"
#include "support/TestPki.h"

namespace kel::test {

SmtpTestServer::SmtpTestServer(const SmtpServerOptions& aOptions) {
  std::vector<std::string> args = {"/usr/bin/python3",
                                   KELNFE_SOURCE_DIR "/tests/support/smtp_test_server.py",
                                   "--out", FDir.Path()};
  if (aOptions.StartTls || aOptions.ImplicitTls) {
    const TestPki& pki = Pki();
    args.insert(args.end(), {"--cert", pki.Server.CertFile, "--key", pki.Server.KeyFile});
  }
  if (aOptions.ImplicitTls) args.push_back("--implicit-tls");
  if (!aOptions.Login.empty()) args.insert(args.end(), {"--login", aOptions.Login});
  if (aOptions.SizeLimit > 0)
    args.insert(args.end(), {"--size-limit", std::to_string(aOptions.SizeLimit)});
  if (aOptions.DropInData) args.push_back("--drop-in-data");

  const ServerProcess p = StartServerProcess(
      std::move(args), "the SMTP test server (python3-aiosmtpd installed?)");
  FPid = p.Pid;
  FStdin = p.Stdin;
  FPort = p.Port;
}

SmtpTestServer::~SmtpTestServer() {
  if (FStdin >= 0) close(FStdin);  // the server stops when its input closes
  if (FPid > 0) {
    int status = 0;
    // Up to 300 waits of 10 ms, about 3 seconds, for the server to exit by itself.
    for (int i = 0; i < 300 && waitpid(FPid, &status, WNOHANG) == 0; ++i) usleep(10000);
    // Zero means still running; a child already reaped by the loop gives -1 here and is not
    // killed.
    if (waitpid(FPid, &status, WNOHANG) == 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, &status, 0);
    }
  }
}

std::vector<std::string> SmtpTestServer::Messages() const {
  std::vector<std::string> out;
  // Counts up from 1 and stops at the first folder without envelope.txt, so a gap would hide later
  // messages.
  for (int n = 1; std::filesystem::exists(FDir.Path() + "msg-" + std::to_string(n) +
                                          "/envelope.txt");
       ++n)
    out.push_back(FDir.Path() + "msg-" + std::to_string(n) + "/");
  return out;
}

std::string SmtpTestServer::Read(int aMessage, const std::string& aFile) const {
  std::ifstream in(FDir.Path() + "msg-" + std::to_string(aMessage) + "/" + aFile,
                   std::ios::binary);
  // A file that cannot be opened reads as an empty string, just like an empty file.
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kel::test
