// The test PKI, built with the OpenSSL API or read from a folder that the suite's set-up
// made; the softhsm2 token with softhsm2-util and pkcs11-tool, run with an argument vector
// (no shell).
#include "support/TestPki.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>

#include "platform/certstore/OpenSslPtr.h"
#include "support/TempDir.h"

// Run passes this to posix_spawnp, so the tools it starts see the SOFTHSM2_CONF that PointAt has
// set.
extern char** environ;

namespace kel::test {
namespace {

// Makes a deleter type out of an OpenSSL free function, so that the handles below are released
// when a Check throws halfway through a function.
template <auto F>
using Deleter = kel::certstore::OsslDeleter<F>;
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using P12 = std::unique_ptr<PKCS12, Deleter<PKCS12_free>>;
using LibCtx = std::unique_ptr<OSSL_LIB_CTX, Deleter<OSSL_LIB_CTX_free>>;
using Provider = std::unique_ptr<OSSL_PROVIDER, Deleter<OSSL_PROVIDER_unload>>;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("test PKI: " + what);
}

// OpenSSL reports failure by return value; this turns it into an exception carrying the name of
// the call that failed.
void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// The memory belongs to the BIO, so the text is copied out before the caller's Bio goes out of
// scope.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(n));
}

// No cipher and no password are given, so the PEM is unencrypted and KeyFromPem and softhsm2-util
// can read it without a prompt.
std::string KeyToPem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
  return BioText(bio.get());
}

// Raises on empty text as well as on a damaged key. Read relies on this to notice a key file that
// ReadFile could not open.
PKey KeyFromPem(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  PKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  Check(key != nullptr, "PEM_read_bio_PrivateKey");
  return key;
}

std::string CertToPem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  Check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
  return BioText(bio.get());
}

// Raises on empty or damaged text, and takes just the first certificate when the text holds
// several.
Cert CertFromPem(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  Check(cert != nullptr, "PEM_read_bio_X509");
  return cert;
}

// Each byte gives two digits, high half first: 0xA7 becomes "A7", so the 20 bytes of SHA-1 become
// 40 characters.
std::string Thumbprint(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  Check(X509_digest(cert, EVP_sha1(), md, &n) == 1, "X509_digest");
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// The context names both certificates because some values are computed from them: "hash" digests
// the subject's public key and "keyid" copies the issuer's key identifier. The public key must
// therefore be set before the first call, and the issuer must already have its own identifier.
// X509_add_ext stores a copy, so the extension made here is freed.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Check(ext != nullptr, "X509V3_EXT_conf_nid");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Owns a certificate and its private key. Generate borrows raw pointers from the root's and the
// issuer's, so those two must outlive the calls that sign or pack with them.
struct Issued {
  Cert X509;
  PKey Key;
};

using Subject = std::vector<std::pair<std::string, std::string>>;

// A certificate for aKey (or a new RSA-2048 key) signed by aCaCert/aCaKey; self-signed when
// aCaCert is null. aKind: "ca", "server", "client" or "" (a signing certificate).
Issued Make(const Subject& subject, long fromSeconds, long toSeconds, PKey key, X509* caCert,
            EVP_PKEY* caKey, const std::string& kind) {
  if (!key) {
    key.reset(EVP_RSA_gen(2048));
    Check(key != nullptr, "EVP_RSA_gen");
  }
  Cert cert(X509_new());
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  BIGNUM* serial = BN_new();
  // At most 63 random bits keep the serial positive and within 8 bytes. Certificates of one issuer
  // are told apart by serial, which matters for the twins, whose subjects are equal.
  BN_rand(serial, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
  BN_free(serial);
  // Both ends are offsets from now in seconds: -86400 starts the window yesterday, and a negative
  // toSeconds gives a certificate that has already expired.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromSeconds);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), toSeconds);
  X509_NAME* name = X509_get_subject_name(cert.get());
  // The last two arguments append each entry as a separate name component, so the given order is
  // kept and a repeated field, such as the two OU entries, stays as two.
  for (const auto& [field, value] : subject)
    Check(X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(value.c_str()), -1,
                                     -1, 0) == 1,
          "X509_NAME_add_entry_by_txt");
  // Without a CA the certificate signs itself. Its subject has to be complete by now, because the
  // issuer name is copied from the signer's subject just below.
  X509* signer = caCert ? caCert : cert.get();
  EVP_PKEY* signerKey = caCert ? caKey : key.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  X509_set_pubkey(cert.get(), key.get());
  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (kind == "ca") {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    if (kind == "server") {
      AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
      AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
      AddExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    } else {
      // Both "client" and "" end here, so a signing certificate gets the same usages as a client
      // one, including TLS client authentication.
      AddExtension(cert.get(), signer, NID_key_usage,
                   "critical,digitalSignature,nonRepudiation,keyEncipherment");
      AddExtension(cert.get(), signer, NID_ext_key_usage, "clientAuth,emailProtection");
    }
  }
  // The signature covers everything set above, so a field or extension changed after this line
  // would invalidate it. X509_sign returns the signature's length, hence the test for more than 0.
  Check(X509_sign(cert.get(), signerKey, EVP_sha256()) > 0, "X509_sign");
  return Issued{std::move(cert), std::move(key)};
}

// CertFile and KeyFile stay empty here. Generate fills them in when it writes the files, while
// IssueCertificate returns the result without them.
PkiCert ToPkiCert(const Issued& issued, std::string subject) {
  PkiCert out;
  out.CertPem = CertToPem(issued.X509.get());
  out.KeyPem = KeyToPem(issued.Key.get());
  out.Subject = std::move(subject);
  out.Thumbprint = Thumbprint(issued.X509.get());
  return out;
}

// Given a null pointer, i2d_X509 allocates the buffer itself; it must go back through OPENSSL_free
// once the bytes are copied.
std::string ToDer(X509* cert) {
  unsigned char* der = nullptr;
  int n = i2d_X509(cert, &der);
  Check(n > 0, "i2d_X509");
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return out;
}

// Packs key, certificate and CA under one password. nidKey and nidCert choose the encryption of
// the key and of the certificates separately, and libctx must have the providers that implement
// them.
std::string MakePfx(OSSL_LIB_CTX* libctx, const std::string& password, EVP_PKEY* key,
                    X509* cert, X509* ca, int nidKey, int nidCert, const EVP_MD* mac) {
  // The stack holds a borrowed pointer: sk_X509_free below releases the stack and leaves ca to the
  // caller.
  STACK_OF(X509)* chain = sk_X509_new_null();
  sk_X509_push(chain, ca);
  // No MAC from PKCS12_create itself (-1): it is set below with the digest asked for.
  P12 p12(PKCS12_create_ex(password.c_str(), "EMPRESA TESTE LTDA", key, cert, chain, nidKey,
                           nidCert, 2048, -1, 0, libctx, nullptr));
  sk_X509_free(chain);
  Check(p12 != nullptr, "PKCS12_create_ex");
  // The null salt makes OpenSSL draw a random one; 2048 is the iteration count, the same as for
  // the encryption above.
  Check(PKCS12_set_mac(p12.get(), password.c_str(), -1, nullptr, 0, 2048, mac) == 1,
        "PKCS12_set_mac");
  unsigned char* der = nullptr;
  int n = i2d_PKCS12(p12.get(), &der);
  Check(n > 0, "i2d_PKCS12");
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return out;
}

const Subject kRootSubject = {{"C", "BR"}, {"O", "kelNFe Test"}, {"CN", "kelNFe Test Root CA"}};

// The entries go from general to specific, as they sit in the certificate. IcpRendered spells the
// same name in reverse order, so the two must be changed together.
Subject IcpSubject(const std::string& cn) {
  return {{"C", "BR"},
          {"O", "ICP-Brasil"},
          {"OU", "Secretaria da Receita Federal do Brasil - RFB"},
          {"OU", "RFB e-CNPJ A1"},
          {"CN", cn}};
}

std::string IcpRendered(const std::string& cn) {
  return "CN=" + cn +
         ", OU=RFB e-CNPJ A1, OU=Secretaria da Receita Federal do Brasil - RFB, O=ICP-Brasil, "
         "C=BR";
}

// Seconds in a day, as a long so that products such as 3650 * kDay (315,360,000) are computed in
// that type.
constexpr long kDay = 86400;
constexpr const char* kIssuerCn = "EMPRESA TESTE LTDA:12345678000195";
constexpr const char* kExpiredCn = "EMPRESA VENCIDA LTDA:98765432000198";
constexpr const char* kNoKeyCn = "EMPRESA SEM CHAVE LTDA:11111111000191";
constexpr const char* kTwinCn = "EMPRESA GEMEA LTDA:22222222000191";
constexpr const char* kClientCn = "CLIENTE TESTE:11222333000181";

// Each certificate of the PKI: the member, the base name of its files in the folder
// (<base>.pem, <base>.key) and its subject as the store renders it.
struct Slot {
  // A pointer to member, so that Generate and Read can walk one table and reach the field of
  // whichever TestPki they fill, as p.*s.Cert.
  PkiCert TestPki::*Cert;
  const char* Base;
  std::string Subject;
};

// The table sets how many keys Generate makes, which file names are written and read back, and the
// subjects reported. A new certificate needs an entry here and a Make call in Generate.
const std::vector<Slot>& Slots() {
  static const std::vector<Slot> slots = {
      {&TestPki::Root, "root", "CN=kelNFe Test Root CA, O=kelNFe Test, C=BR"},
      {&TestPki::Issuer, "issuer", IcpRendered(kIssuerCn)},
      {&TestPki::Expired, "expired", IcpRendered(kExpiredCn)},
      {&TestPki::NoKey, "nokey", IcpRendered(kNoKeyCn)},
      {&TestPki::TwinFirst, "twin1", IcpRendered(kTwinCn)},
      {&TestPki::TwinSecond, "twin2", IcpRendered(kTwinCn)},
      {&TestPki::Server, "server", "CN=localhost"},
      {&TestPki::Client, "client", std::string("CN=") + kClientCn + ", O=ICP-Brasil, C=BR"},
  };
  return slots;
}

// The files of the folder besides the certificates'.
constexpr const char* kPfxModern = "issuer-aes.pfx";
constexpr const char* kPfxLegacy = "issuer-legacy.pfx";
constexpr const char* kPfxCorrupt = "corrupt.pfx";
constexpr const char* kIssuerDer = "issuer.der";
// Written last by WritePkiFolder: a folder without it is half made.
constexpr const char* kComplete = "complete";
// The password is not stored in the folder: Read sets PfxPassword from this constant, so a folder
// made with another value would no longer match its PKCS#12 files.
constexpr const char* kPassword = "kelnfe-teste";
constexpr long kStaleAfter = 12 * 3600;

// Dir owns the temporary folder that the paths in Pki point into, so both live and go together.
// BuildToken also looks at whether Dir is null to decide between copying a token and making one.
struct PkiHolder {
  std::unique_ptr<TempDir> Dir;  // null when the PKI was read from a folder made before
  TestPki Pki;
};

// Replaces an existing file; empty bytes leave an empty one, as for the completion mark. The mode
// counts just when the file is created, and the umask may narrow it.
void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) Fail("cannot write " + path);
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      close(fd);
      Fail("cannot write " + path);
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write as late as close, so its result counts too.
  if (close(fd) != 0) Fail("cannot write " + path);
}

// Returns empty text when the file cannot be opened. Read catches that afterwards: the PEM parsers
// raise on empty text, and the PKCS#12 bytes are checked for being non-empty.
std::string ReadFile(const std::string& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Generates the PKI into aFolder (with a trailing "/", existing and empty).
void Generate(const std::string& aFolder, TestPki& p) {
  // Set first, because the file paths below are built from it.
  p.Folder = aFolder;

  // RSA generation is most of the cost: the eight keys are made on threads of their own.
  std::vector<std::future<PKey>> keys;
  for (size_t i = 0; i < Slots().size(); ++i)
    keys.push_back(std::async(std::launch::async, [] {
      // A failure thrown on the thread is kept in the future and raised again in Generate by
      // get().
      PKey key(EVP_RSA_gen(2048));
      Check(key != nullptr, "EVP_RSA_gen");
      return key;
    }));
  // Hands out each key once, in slot order, waiting for it if it is not ready. One Make call more
  // than there are slots would make at() throw.
  size_t used = 0;
  auto key = [&] { return keys.at(used++).get(); };

  // The root comes first because the others are signed with it; the null CA makes it self-signed,
  // for 3650 days.
  Issued root = Make(kRootSubject, -kDay, 3650 * kDay, key(), nullptr, nullptr, "ca");
  p.Root = ToPkiCert(root, "");
  // Borrowed from root, which stays alive to the end of the function because the PKCS#12 files
  // need the CA again.
  X509* ca = root.X509.get();
  EVP_PKEY* caKey = root.Key.get();

  Issued issuer = Make(IcpSubject(kIssuerCn), -kDay, 365 * kDay, key(), ca, caKey, "");
  p.Issuer = ToPkiCert(issuer, "");
  // The window runs from 400 days ago to one day ago: well-formed and signed like the others, but
  // over.
  p.Expired = ToPkiCert(Make(IcpSubject(kExpiredCn), -400 * kDay, -kDay, key(), ca, caKey, ""), "");
  p.NoKey = ToPkiCert(Make(IcpSubject(kNoKeyCn), -kDay, 365 * kDay, key(), ca, caKey, ""), "");
  // The key was needed for the certificate's public key. With the text cleared, the loop below
  // writes no key file and leaves KeyFile empty.
  p.NoKey.KeyPem.clear();
  p.TwinFirst = ToPkiCert(Make(IcpSubject(kTwinCn), -kDay, 365 * kDay, key(), ca, caKey, ""), "");
  // Starting at -86399 s instead of -86400 s puts notBefore at least a second after the first
  // twin's, so sorting by start date has a definite answer.
  p.TwinSecond =
      ToPkiCert(Make(IcpSubject(kTwinCn), -kDay + 1, 365 * kDay, key(), ca, caKey, ""), "");
  p.Server =
      ToPkiCert(Make({{"CN", "localhost"}}, -kDay, 365 * kDay, key(), ca, caKey, "server"), "");
  p.Client = ToPkiCert(Make({{"C", "BR"}, {"O", "ICP-Brasil"}, {"CN", kClientCn}}, -kDay,
                            365 * kDay, key(), ca, caKey, "client"),
                       "");

  // The subjects passed as "" above are filled in here from the table, so that a generated PKI and
  // one read back report the same text.
  for (const Slot& s : Slots()) {
    PkiCert& cert = p.*s.Cert;
    cert.Subject = s.Subject;
    cert.CertFile = p.Folder + s.Base + ".pem";
    WriteFile(cert.CertFile, cert.CertPem);
    if (!cert.KeyPem.empty()) {
      cert.KeyFile = p.Folder + s.Base + ".key";
      WriteFile(cert.KeyFile, cert.KeyPem, 0600);
    }
  }

  // The legacy ciphers live in the legacy provider: a library context of our own holds it.
  LibCtx libctx(OSSL_LIB_CTX_new());
  // Loaded providers hold references that only an unload gives back (freeing the context
  // alone leaks them); declared after the context, they unload before it is freed.
  Provider legacy(libctx ? OSSL_PROVIDER_load(libctx.get(), "legacy") : nullptr);
  // Loading a provider explicitly stops OpenSSL from loading the default one by itself, and the
  // legacy one lacks AES and the digests, so both are loaded.
  Provider defaults(libctx ? OSSL_PROVIDER_load(libctx.get(), "default") : nullptr);
  Check(libctx && legacy && defaults, "loading the legacy provider");
  p.PfxPassword = kPassword;
  p.PfxModern = MakePfx(libctx.get(), p.PfxPassword, issuer.Key.get(), issuer.X509.get(), ca,
                        NID_aes_256_cbc, NID_aes_256_cbc, EVP_sha256());
  p.PfxLegacy = MakePfx(libctx.get(), p.PfxPassword, issuer.Key.get(), issuer.X509.get(), ca,
                        NID_pbe_WithSHA1And3_Key_TripleDES_CBC, NID_pbe_WithSHA1And40BitRC2_CBC,
                        EVP_sha1());
  // Half the bytes, for instance 1000 of 2000: the outer DER length then promises more than is
  // there, and parsing fails.
  p.PfxCorrupt = p.PfxModern.substr(0, p.PfxModern.size() / 2);
  p.PfxModernFile = p.Folder + kPfxModern;
  p.PfxLegacyFile = p.Folder + kPfxLegacy;
  p.PfxCorruptFile = p.Folder + kPfxCorrupt;
  WriteFile(p.PfxModernFile, p.PfxModern);
  WriteFile(p.PfxLegacyFile, p.PfxLegacy);
  WriteFile(p.PfxCorruptFile, p.PfxCorrupt);
  // The token set-up hands this file to pkcs11-tool, which writes the certificate from DER.
  WriteFile(p.Folder + kIssuerDer, ToDer(issuer.X509.get()));
}

// Paths are made by plain concatenation, so "build/pki" must become "build/pki/"; a folder already
// ending in a slash is left as it is.
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Anything missing or unreadable fails: the folder was named to this process as made, so a
// gap is a fault of the set-up, not a reason to make another PKI quietly.
void Read(const std::string& aFolder, TestPki& p) {
  // The modification time of the completion mark stands for the age of the whole folder, since the
  // mark is written after everything else.
  struct stat made {};
  if (stat((aFolder + kComplete).c_str(), &made) != 0)
    Fail(aFolder + " holds no complete test PKI (was its set-up run?)");
  // Tests compare validity windows with now to the day ("expired yesterday"): a folder of
  // an earlier day no longer means what they check.
  if (std::time(nullptr) - made.st_mtime > kStaleAfter)
    Fail(aFolder + " was made more than 12 hours ago: make it again with kelnfe_test_pki or "
                   "unset " + kPkiFolderVariable);
  p.Folder = aFolder;
  for (const Slot& s : Slots()) {
    PkiCert& cert = p.*s.Cert;
    cert.Subject = s.Subject;
    cert.CertFile = p.Folder + s.Base + ".pem";
    cert.CertPem = ReadFile(cert.CertFile);
    // Computed from the certificate itself rather than stored, which also raises when the file is
    // missing or damaged.
    cert.Thumbprint = Thumbprint(CertFromPem(cert.CertPem).get());
    const std::string keyFile = p.Folder + s.Base + ".key";
    // Comparing addresses tells which member this slot refers to. NoKey must have no key file, so
    // finding one is an error, just as a missing one is for the others.
    if (&cert != &p.NoKey) {
      cert.KeyFile = keyFile;
      cert.KeyPem = ReadFile(keyFile);
      KeyFromPem(cert.KeyPem);  // raises on a damaged key
    } else if (Exists(keyFile)) {
      Fail(keyFile + " should not exist");
    }
  }
  p.PfxPassword = kPassword;
  p.PfxModernFile = p.Folder + kPfxModern;
  p.PfxLegacyFile = p.Folder + kPfxLegacy;
  p.PfxCorruptFile = p.Folder + kPfxCorrupt;
  p.PfxModern = ReadFile(p.PfxModernFile);
  p.PfxLegacy = ReadFile(p.PfxLegacyFile);
  p.PfxCorrupt = ReadFile(p.PfxCorruptFile);
  // Tests just that there are bytes; the corrupt one could not pass a parse.
  Check(!p.PfxModern.empty() && !p.PfxLegacy.empty() && !p.PfxCorrupt.empty(),
        "reading the PKCS#12 files");
}

// A variable set to an empty string counts as unset. The holder is on the heap, so references to
// its Pki stay good when the pointer is handed on.
std::unique_ptr<PkiHolder> Build() {
  auto h = std::make_unique<PkiHolder>();
  const char* made = std::getenv(kPkiFolderVariable);
  if (made && *made) {
    Read(WithSlash(made), h->Pki);
  } else {
    h->Dir = std::make_unique<TempDir>();
    Generate(h->Dir->Path(), h->Pki);
  }
  return h;
}

// Built on the first call and destroyed at exit, which removes a generated folder. If Build
// throws, nothing is kept and the next call tries again.
PkiHolder& Holder() {
  static std::unique_ptr<PkiHolder> holder = Build();
  return *holder;
}

// Runs one tool to its end and raises unless it exits with 0. argv must not be empty: its first
// entry is the program, looked up in PATH.
void Run(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With no input to read, a tool that prompts gets end of file instead of hanging the tests.
  // Errors join the output in the log, and descriptor 2 is duplicated from 1 after 1 has been
  // opened on it.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so rc is tested rather than errno.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) Fail("cannot run " + argv[0]);
  int status = 0;
  // A wait broken off by a signal is taken up again.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A tool killed by a signal counts as failed too. The log is appended to, so the message also
  // shows the output of earlier tools that used it.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Fail(argv[0] + " failed: " + ReadFile(log));
}

constexpr const char* kModule = "/usr/lib/softhsm/libsofthsm2.so";
constexpr const char* kTokenLabel = "KELNFE TESTE";
constexpr const char* kUserPin = "1234";
constexpr const char* kSoPin = "12345678";
// The key and the certificate are stored under this same ID, which is how PKCS#11 users pair them.
constexpr const char* kKeyIdHex = "01";
// The token's folder inside a PKI folder.
constexpr const char* kTokenFolder = "token/";

// A softhsm2.conf in aFolder whose token directory is aFolder/tokens; points this process
// (and what it starts) at it.
SoftToken PointAt(const std::string& aFolder) {
  SoftToken t;
  t.Folder = aFolder;
  t.ConfFile = t.Folder + "softhsm2.conf";
  t.Module = kModule;
  t.Label = kTokenLabel;
  t.UserPin = kUserPin;
  t.SoPin = kSoPin;
  t.KeyIdHex = kKeyIdHex;
  // The configuration names the token directory by path, so a copied token needs one written for
  // its new place; with the old one the process would still open the original.
  WriteFile(t.ConfFile, "directories.tokendir = " + t.Folder +
                            "tokens\nobjectstore.backend = file\nlog.level = ERROR\n"
                            "slots.removable = false\n");
  // Both variables are overwritten for the rest of the process and not restored. They must be set
  // before Run starts softhsm2-util, which finds the token through them.
  setenv("SOFTHSM2_CONF", t.ConfFile.c_str(), 1);
  setenv("KELNFE_PKCS11_MODULE", t.Module.c_str(), 1);
  return t;
}

// Makes the token in aFolder (existing, with a trailing "/") from the PKI's issuer.
SoftToken MakeToken(const TestPki& pki, const std::string& aFolder) {
  const std::string tokens = aFolder + "tokens";
  // Fails when the directory is already there, so a folder gets its token once.
  if (mkdir(tokens.c_str(), 0700) != 0) Fail("cannot make " + tokens);
  SoftToken t = PointAt(aFolder);
  const std::string log = t.Folder + "tools.log";
  // The token has to exist before the key and certificate can go in. The later commands find it by
  // label, since softhsm2 gives a token a new slot number when it is initialised.
  Run({"softhsm2-util", "--init-token", "--free", "--label", t.Label, "--pin", t.UserPin,
       "--so-pin", t.SoPin},
      log);
  Run({"softhsm2-util", "--import", pki.Issuer.KeyFile, "--token", t.Label, "--label", "issuer",
       "--id", t.KeyIdHex, "--pin", t.UserPin},
      log);
  Run({"pkcs11-tool", "--module", t.Module, "--token-label", t.Label, "--login", "--pin",
       t.UserPin, "--write-object", pki.Folder + kIssuerDer, "--type", "cert", "--id",
       t.KeyIdHex, "--label", "issuer"},
      log);
  return t;
}

struct TokenHolder {
  TempDir Dir;
  SoftToken Token;
};

// The process's own token: a copy of the one of a PKI folder made before (tests log in, fail
// PINs and keep sessions, so processes never share one), or a new one.
std::unique_ptr<TokenHolder> BuildToken() {
  // This builds or reads the PKI first, so a broken PKI folder is reported before any work on the
  // token.
  const TestPki& pki = Pki();
  auto h = std::make_unique<TokenHolder>();
  if (!Holder().Dir) {
    const std::string made = pki.Folder + kTokenFolder + "tokens";
    std::error_code ec;
    // The error_code overload reports failure through ec, so that it can be raised with the same
    // prefix and type as the other failures.
    std::filesystem::copy(made, h->Dir.File("tokens"),
                          std::filesystem::copy_options::recursive, ec);
    if (ec) Fail("cannot copy the token " + made + ": " + ec.message());
    // Done after the copy, so the new configuration points at this process's own tokens and the
    // shared ones are left alone.
    h->Token = PointAt(h->Dir.Path());
  } else {
    h->Token = MakeToken(pki, h->Dir.Path());
  }
  return h;
}

}  // namespace

const TestPki& Pki() { return Holder().Pki; }

// Independent of Pki(): each call reads the folder afresh and leaves the process's own PKI
// unchanged.
TestPki ReadPkiFolder(const std::string& aFolder) {
  TestPki pki;
  Read(WithSlash(aFolder), pki);
  return pki;
}

void WritePkiFolder(const std::string& aFolder) {
  const std::string folder = WithSlash(aFolder);
  TestPki pki;
  Generate(folder, pki);
  const std::string token = folder + kTokenFolder;
  if (mkdir(token.c_str(), 0700) != 0) Fail("cannot make " + token);
  // This also points the calling process's SOFTHSM2_CONF at the token in that folder.
  MakeToken(pki, token);
  WriteFile(folder + kComplete, "");
}

// Signs with the process's root, so the result chains to the same CA as the rest of Pki(). The
// days become seconds: the default -1 gives -86400, valid since yesterday.
PkiCert IssueCertificate(const std::vector<std::pair<std::string, std::string>>& aSubject,
                         int aDaysFrom, int aDaysTo, const std::string& aKeyPem) {
  PkiHolder& h = Holder();
  Cert ca = CertFromPem(h.Pki.Root.CertPem);
  PKey caKey = KeyFromPem(h.Pki.Root.KeyPem);
  // A null key makes Make generate one; a given text that does not parse raises instead.
  PKey key = aKeyPem.empty() ? nullptr : KeyFromPem(aKeyPem);
  Issued issued = Make(aSubject, aDaysFrom * kDay, aDaysTo * kDay, std::move(key), ca.get(),
                       caKey.get(), "");
  return ToPkiCert(issued, "");
}

// The two paths are taken from FDir, which is declared before them and so is already constructed.
// They are just names at this point; no folder is created.
CertStoreEnvScope::CertStoreEnvScope()
    : FLocalMachine(FDir.File("local-machine")), FCurrentUser(FDir.File("current-user")) {
  // The old value is copied before setenv can invalidate it, and the flag keeps "unset" apart from
  // "set to empty".
  if (const char* v = getenv("KELNFE_CERTSTORE_LOCAL_MACHINE")) {
    FHadLocal = true;
    FOldLocal = v;
  }
  if (const char* v = getenv("KELNFE_CERTSTORE_CURRENT_USER")) {
    FHadUser = true;
    FOldUser = v;
  }
  setenv("KELNFE_CERTSTORE_LOCAL_MACHINE", FLocalMachine.c_str(), 1);
  setenv("KELNFE_CERTSTORE_CURRENT_USER", FCurrentUser.c_str(), 1);
}

// The variables are restored before FDir, destroyed after this body, removes the folders. Nested
// scopes must end in reverse order, or an older value is put back too late.
CertStoreEnvScope::~CertStoreEnvScope() {
  if (FHadLocal) setenv("KELNFE_CERTSTORE_LOCAL_MACHINE", FOldLocal.c_str(), 1);
  else unsetenv("KELNFE_CERTSTORE_LOCAL_MACHINE");
  if (FHadUser) setenv("KELNFE_CERTSTORE_CURRENT_USER", FOldUser.c_str(), 1);
  else unsetenv("KELNFE_CERTSTORE_CURRENT_USER");
}

// Calls after the first return the same token without setting the variables again. If the set-up
// throws, the next call starts over in a new temporary folder.
const SoftToken& Token() {
  static std::unique_ptr<TokenHolder> holder = BuildToken();
  return holder->Token;
}

}  // namespace kel::test
