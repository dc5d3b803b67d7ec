// The SMTP test server (smtp_test_server.py on Debian's python3 and aiosmtpd) started on a
// free loopback port for the life of the object. The messages it accepts land in a temporary
// folder, parsed by Python's email package (see the script).
#pragma once

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace kel::test {

struct SmtpServerOptions {
  bool StartTls = false;     // offers STARTTLS with the test PKI's server certificate
  bool ImplicitTls = false;  // TLS from the first byte instead
  std::string Login;         // "USER:PASSWORD" required before sending; "" for none
  long SizeLimit = 0;        // largest message in bytes; 0 for the server's default
  bool DropInData = false;   // closes the connection instead of answering the message
};

class SmtpTestServer {
 public:
  explicit SmtpTestServer(const SmtpServerOptions& aOptions = {});
  ~SmtpTestServer();
  SmtpTestServer(const SmtpTestServer&) = delete;
  SmtpTestServer& operator=(const SmtpTestServer&) = delete;

  int Port() const { return FPort; }
  // Folders "msg-1/", "msg-2/" ... of the messages received so far, in order.
  std::vector<std::string> Messages() const;
  // A file of the n-th (1-based) message's folder: "headers.txt", "body.txt", an attachment.
  std::string Read(int aMessage, const std::string& aFile) const;

 private:
  TempDir FDir;
  int FPid = -1;
  int FStdin = -1;
  int FPort = 0;
};

}  // namespace kel::test
