// Certificate stores opened by location number and name, as the component's certificate
// holder and signer see them: 0 memory (process-wide, starts empty), 1 local machine and
// 2 current user (folders of PEM files, see below), 3 Active Directory (always empty here),
// 4 smart card (every token of the PKCS#11 module $KELNFE_PKCS11_MODULE, default p11-kit's
// proxy). A software store "MY" is the folder <root>/MY; each certificate is
// <THUMBPRINT>.pem, its private key <THUMBPRINT>.key beside it (mode 0600). Roots:
// $KELNFE_CERTSTORE_LOCAL_MACHINE (default /etc/kelnfe/certstore) and
// $KELNFE_CERTSTORE_CURRENT_USER (default ${XDG_DATA_HOME:-~/.local/share}/kelnfe/certstore).
// Errors raise kel::Exception with the reason. A Store object is used by one thread; the
// process-wide parts (memory store, token sessions, key cache) are locked inside.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/certstore/Certificate.h"

namespace kel::certstore {

enum StoreOpenMode : int {
  omReadOnly = 0,
  omReadWrite = 1,
  omMaximumAllowed = 2,
};

class Store {
 public:
  Store();
  ~Store();
  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;

  // Opens the store aName ("MY") at a location 0..4. An unknown location, or a software
  // store folder that exists but cannot be read, raises kel::Exception. A software store
  // folder that does not exist opens empty (and is made on the first Add).
  void Open(int aLocation, std::string_view aName, int aMode);
  bool IsOpen() const;
  int Location() const;

  // The certificates as read when the store was opened (Refresh reads again), in a stable
  // order: software stores by file modification time then name, tokens by slot and object.
  int Count() const;
  // Position 1..Count(); out of range raises kel::Exception.
  Certificate Item(int aPosition) const;
  std::vector<Certificate> Certificates() const;
  void Refresh();

  // Removes the certificate and its key file from the store. Read-only stores and the
  // smart-card store raise kel::Exception.
  void Remove(const Certificate& aCertificate);

  // Imports a PKCS#12 file's certificate and private key (and no chain certificates) into a
  // software or memory store opened for writing; RC2-40 and 3DES files made by older tools
  // read without changes to the system's OpenSSL configuration. Nothing is written before
  // the whole file decrypted; the key never goes to a temporary file. Returns the imported
  // certificate. A wrong password: kel::Exception "Senha do arquivo PKCS#12 incorreta."; a
  // file that is not PKCS#12: kel::Exception "Arquivo PKCS#12 inválido: %s".
  Certificate ImportPfx(std::string_view aPfxBytes, std::string_view aPassword);
  // Adds a PEM certificate (and optionally its PEM private key) to a writable software or
  // memory store.
  Certificate AddPem(std::string_view aCertificatePem, std::string_view aPrivateKeyPem = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// The state of a store's certificates as a key, for what the process keeps of them: a software
// store's folder with its identity and times (adding or removing a certificate changes them).
// Empty for a store without such a key (memory, tokens, Active Directory, a missing folder) or
// a folder changed just now (its times may not show the next change).
std::string StoreGeneration(int aLocation, std::string_view aName);

// The PIN step of a smart-card container: logs in to the token that holds it and keeps the
// session for the life of the process. 0 on success; 0x8010006B when the token refuses the
// PIN (CKR_PIN_INCORRECT); 0x8009000A when the PIN's format is refused (CKR_PIN_LEN_RANGE,
// CKR_PIN_INVALID, an empty PIN); 0x80090016 when no provider knows the container
// (keyset does not exist); other failures give 0x80004005.
uint32_t SetSignaturePin(std::string_view aProviderName, std::string_view aContainer,
                         std::string_view aPin);

// A private key resolved from (provider, container) as a CSP would: the software store key
// file named by the container (memory, current user, then local machine), or the token key
// of that PKCS#11 URI (logged in through SetSignaturePin or a PIN-less token). Loaded keys
// are cached for the process. Provider type 1 (RSA full) is the only one known.
// A key object is shared read-only by every thread; SigningHandle gives each thread a handle
// of its own where OpenSSL allows one.
class PrivateKey {
 public:
  // The OpenSSL EVP_PKEY* (not owned), for the platform layer only.
  void* Handle() const { return FHandle.get(); }
  // The EVP_PKEY* to make a signature with on the calling thread (not owned; valid while this
  // key lives and the thread runs). A key held in memory (software and memory stores) gives
  // each thread a copy of its own: an RSA key shared by threads blinds every signature under
  // one lock of the key. A token's key is the one handle (its card signs).
  void* SigningHandle() const;
  // An EVP_PKEY_CTX* of the calling thread's copy, set up once to sign digests made with
  // aDigest (an EVP_MD*) with PKCS#1 v1.5 (not owned; valid as SigningHandle's): each signature
  // then costs the RSA operation alone. Null for a key that is not copied per thread or is no
  // RSA key, which signs through SigningHandle.
  void* SigningContext(const void* aDigest) const;
  const std::string& Container() const { return FContainer; }
  // The certificate of that key, when the provider has it (null otherwise).
  const Certificate& Owner() const { return FOwner; }

  PrivateKey(std::shared_ptr<void> aHandle, std::string aContainer, Certificate aOwner,
             bool aCopyPerThread = false)
      : FHandle(std::move(aHandle)), FContainer(std::move(aContainer)), FOwner(std::move(aOwner)),
        FCopyPerThread(aCopyPerThread) {}

 private:
  std::shared_ptr<void> FHandle;
  std::string FContainer;
  Certificate FOwner;
  bool FCopyPerThread = false;
};

// Null when no provider of that name knows the container; raises kel::Exception for a key
// that exists but cannot be used (an unreadable key file, one not owned by the user or
// readable by others, a token that needs a PIN not given yet).
std::shared_ptr<const PrivateKey> AcquireKey(int aProviderType, std::string_view aProviderName,
                                             std::string_view aContainer);

// Forgets cached keys and token sessions (tests; a host that removed a token), and empties
// the memory store.
void ResetProcessState();

}  // namespace kel::certstore
