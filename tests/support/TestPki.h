// The test PKI: certificates and keys that ctest's set-up writes once per run into the build
// tree (KELNFE_TEST_PKI names the folder); a process started without it, such as the test
// program run by hand, generates its own with OpenSSL on first use, into a temporary folder
// removed at exit. Also a scope that points the certificate store folders at fresh temporary
// folders, and a softhsm2 token holding the issuer's key and certificate. Not thread-safe on
// first use (call from the test's thread).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace kel::test {

// A certificate of the test PKI, as PEM text and as files in the PKI folder.
struct PkiCert {
  std::string CertPem;
  std::string KeyPem;    // PKCS#8 PEM, unencrypted; empty for NoKey's holder view
  std::string CertFile;  // absolute path of CertPem
  std::string KeyFile;   // absolute path of KeyPem ("" when KeyPem is empty)
  // The subject as the certificate store renders it (most specific attribute first).
  std::string Subject;
  // SHA-1 of the DER, 40 upper-case hex digits.
  std::string Thumbprint;
};

struct TestPki {
  std::string Folder;  // with a trailing "/"
  PkiCert Root;        // self-signed CA "CN=kelNFe Test Root CA, O=kelNFe Test, C=BR"
  // RSA-2048, signed by Root:
  // "CN=EMPRESA TESTE LTDA:12345678000195, OU=RFB e-CNPJ A1,
  //  OU=Secretaria da Receita Federal do Brasil - RFB, O=ICP-Brasil, C=BR"
  PkiCert Issuer;
  PkiCert Expired;  // signed by Root, expired a day ago; "CN=EMPRESA VENCIDA LTDA:..."
  PkiCert NoKey;    // signed by Root; KeyPem and KeyFile empty (its key is thrown away)
  // Same subject "CN=EMPRESA GEMEA LTDA:...", different keys; TwinSecond made a second later
  // (later notBefore).
  PkiCert TwinFirst;
  PkiCert TwinSecond;
  PkiCert Server;  // "CN=localhost", subjectAltName DNS:localhost, IP:127.0.0.1; serverAuth
  PkiCert Client;  // "CN=CLIENTE TESTE:11222333000181, O=ICP-Brasil, C=BR"; clientAuth
  // PKCS#12 files of Issuer (key, certificate and Root as chain), password PfxPassword.
  std::string PfxPassword;  // "kelnfe-teste"
  std::string PfxModernFile;  // AES-256-CBC, PBKDF2, HMAC-SHA256 MAC (OpenSSL 3 default)
  std::string PfxLegacyFile;  // certificates RC2-40, key 3DES, SHA-1 MAC (older tools)
  std::string PfxCorruptFile; // the first half of PfxModern's bytes
  std::string PfxModern, PfxLegacy, PfxCorrupt;  // the bytes of those files
};

// The environment variable naming a folder that WritePkiFolder made.
inline constexpr const char* kPkiFolderVariable = "KELNFE_TEST_PKI";

// The PKI, read from the folder of KELNFE_TEST_PKI (raising std::runtime_error when it is not
// complete) or, without that variable, generated on the first call.
const TestPki& Pki();

// Generates a PKI and its token into aFolder (existing and empty): the files Pki() reads
// back. Every window is relative to the time of the call, so a folder is made for one run
// of the suite, not kept. Raises std::runtime_error on any failure.
void WritePkiFolder(const std::string& aFolder);

// The PKI of a folder that WritePkiFolder made, as Pki() reads it. Raises std::runtime_error
// when the folder is not complete or was made more than 12 hours ago (the windows relative to
// now would no longer hold).
TestPki ReadPkiFolder(const std::string& aFolder);

// A further certificate signed by Root with the given subject entries, most general first
// (as they sit in the certificate: {{"C","BR"},{"O","ICP-Brasil"},{"CN","X"}}), UTF-8 values.
// Valid from aDaysFrom to aDaysTo days from now. aKeyPem: reuse that key (PKCS#8 PEM) instead
// of generating a new RSA-2048 one (generation costs ~50 ms; reuse for many certificates).
// Files are not written; CertFile/KeyFile stay empty and Subject is left empty (the caller
// knows what it expects).
PkiCert IssueCertificate(const std::vector<std::pair<std::string, std::string>>& aSubject,
                         int aDaysFrom = -1, int aDaysTo = 365, const std::string& aKeyPem = {});

// Points KELNFE_CERTSTORE_LOCAL_MACHINE and KELNFE_CERTSTORE_CURRENT_USER at two fresh
// (not yet existing) folders of a temporary folder for the life of the object, and restores
// the previous values after.
class CertStoreEnvScope {
 public:
  CertStoreEnvScope();
  ~CertStoreEnvScope();
  CertStoreEnvScope(const CertStoreEnvScope&) = delete;
  CertStoreEnvScope& operator=(const CertStoreEnvScope&) = delete;
  // The store roots (no trailing "/"); the store "MY" is <root>/MY.
  const std::string& LocalMachine() const { return FLocalMachine; }
  const std::string& CurrentUser() const { return FCurrentUser; }

 private:
  TempDir FDir;
  std::string FLocalMachine, FCurrentUser;
  std::string FOldLocal, FOldUser;
  bool FHadLocal = false, FHadUser = false;
};

// A softhsm2 token in a temporary folder with its own softhsm2.conf, made on the first call
// (a copy of the PKI folder's token, or made anew with the PKI): one token labelled Label,
// user PIN UserPin, SO PIN SoPin, holding Issuer's private key and certificate under CKA_ID
// 0x01 (label "issuer"); each process has its own. The call sets SOFTHSM2_CONF and
// KELNFE_PKCS11_MODULE (softhsm2's module) for the rest of the process. Raises
// std::runtime_error when softhsm2-util or pkcs11-tool fail.
struct SoftToken {
  std::string Folder;  // with a trailing "/"
  std::string ConfFile;
  std::string Module;  // /usr/lib/softhsm/libsofthsm2.so
  std::string Label;   // "KELNFE TESTE"
  std::string UserPin; // "1234"
  std::string SoPin;   // "12345678"
  std::string KeyIdHex;  // "01"
};
const SoftToken& Token();

}  // namespace kel::test
