/*
 * Runs an HTTPS server as a child process for the tests and hands out what a request to it needs:
 * its URL, client credentials and trust in its certificate. The server's certificate, the client
 * CA it is given and the credentials come from the same Pki(), so both ends chain to one root. A
 * test keeps a TrustTestRootScope alive while it sends requests to a TestAuthority.
 */
#include "support/TestAuthority.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/ServerProcess.h"
#include "support/TestPki.h"

namespace kel::test {

TestAuthority::TestAuthority(const std::vector<std::string>& aOptions) {
  const TestPki& pki = Pki();
  std::vector<std::string> args = {KELNFE_TEST_AUTHORITY, "--cert", pki.Server.CertFile, "--key",
                                   pki.Server.KeyFile, "--client-ca", pki.Root.CertFile};
  args.insert(args.end(), aOptions.begin(), aOptions.end());
  const ServerProcess p = StartServerProcess(std::move(args), "the test authority");
  FPid = p.Pid;
  FStdin = p.Stdin;
  FPort = p.Port;
}

TestAuthority::~TestAuthority() {
  if (FPid > 0) {
    kill(FPid, SIGTERM);
    int status = 0;
    // A handler still sleeping for a slow answer may hold it up a moment; never for long.
    for (int i = 0; i < 2500 && waitpid(FPid, &status, WNOHANG) == 0; ++i) usleep(2000);
    // Once the loop has reaped the child, this call returns -1 and SIGKILL is skipped; 0 means it
    // still runs after about 5 s (2500 waits of 2 ms).
    if (waitpid(FPid, &status, WNOHANG) == 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, &status, 0);
    }
  }
  if (FStdin >= 0) close(FStdin);
}

std::string TestAuthority::Url(const std::string& aPath) const {
  return "https://127.0.0.1:" + std::to_string(FPort) + aPath;
}

namespace {

// The raw pointers in the result stay valid while its owner lives, since the owner holds both the
// certificate and the key.
inet::ClientCredential CredentialOf(const PkiCert& c) {
  BIO* cb = BIO_new_mem_buf(c.CertPem.data(), static_cast<int>(c.CertPem.size()));
  BIO* kb = BIO_new_mem_buf(c.KeyPem.data(), static_cast<int>(c.KeyPem.size()));
  X509* x = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  EVP_PKEY* k = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  BIO_free(cb);
  BIO_free(kb);
  if (!x || !k) throw std::runtime_error("cannot read the test certificate " + c.Subject);
  struct Pair {
    std::shared_ptr<X509> Cert;
    std::shared_ptr<EVP_PKEY> Key;
  };
  auto owner = std::make_shared<Pair>(
      Pair{std::shared_ptr<X509>(x, X509_free), std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free)});
  return {owner, x, k};
}

}  // namespace

inet::ClientCredential TestClientCredential() { return CredentialOf(Pki().Client); }

inet::ClientCredential TestIssuerCredential() { return CredentialOf(Pki().Issuer); }

TrustTestRootScope::TrustTestRootScope() {
  // The value is copied because setenv may invalidate the pointer; FHad tells an unset variable
  // from an empty one.
  if (const char* v = std::getenv("SSL_CERT_FILE")) {
    FHad = true;
    FOld = v;
  }
  setenv("SSL_CERT_FILE", Pki().Root.CertFile.c_str(), 1);
}

TrustTestRootScope::~TrustTestRootScope() {
  if (FHad) setenv("SSL_CERT_FILE", FOld.c_str(), 1);
  else unsetenv("SSL_CERT_FILE");
}

}  // namespace kel::test
