// The test tax authority (tests/support/authority) started as a child process on a free port
// of 127.0.0.1, with the test PKI's server certificate, requiring client certificates of the
// test root. Stopped when the object goes.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/inet/InetRequest.h"

namespace kel::test {

class TestAuthority {
 public:
  // aOptions: more of the program's options ("--pending", "1" ...).
  explicit TestAuthority(const std::vector<std::string>& aOptions = {});
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  int Port() const { return FPort; }
  // "https://127.0.0.1:PORT" + aPath.
  std::string Url(const std::string& aPath = "/") const;

 private:
  pid_t FPid = -1;
  int FStdin = -1;
  int FPort = 0;
};

// The test PKI's client certificate and key, as a request takes them without a store.
inet::ClientCredential TestClientCredential();
// The test issuer's certificate and key the same way: the authority takes the CNPJ in the
// client certificate for the transmitter's, which must be the invoices' issuer's.
inet::ClientCredential TestIssuerCredential();

// Sets SSL_CERT_FILE to the test root for the life of the object, so the test authority's
// server certificate is trusted, and restores the previous value after.
class TrustTestRootScope {
 public:
  TrustTestRootScope();
  ~TrustTestRootScope();
  TrustTestRootScope(const TrustTestRootScope&) = delete;
  TrustTestRootScope& operator=(const TrustTestRootScope&) = delete;

 private:
  std::string FOld;
  bool FHad = false;
};

}  // namespace kel::test
