// Stores by location and the process-wide key cache.
#include "platform/certstore/NoDestructor.h"
#include "platform/certstore/CertStore.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "kelNFELib.hpp"
#include "platform/certstore/CertificateData.h"
#include "platform/certstore/MemoryStore.h"
#include "platform/certstore/Pkcs12.h"
#include "platform/certstore/SoftwareStore.h"
#include "platform/certstore/TokenStore.h"
#include "platform/rtl/FileStamp.h"
#include "platform/rtl/Format.h"

namespace kel::certstore {

namespace {

std::string Upper(std::string_view aText) {
  std::string out(aText);
  // toupper is undefined for negative values, which a plain char can hold for non-ASCII bytes;
  // hence the cast.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// ---- key cache: (provider, container) -> key, for the process ----

struct KeyCache {
  // Held for every access to Keys, but not while a key is being looked up in a store or token.
  std::mutex Lock;
  std::map<std::string, std::shared_ptr<const PrivateKey>> Keys;
};

KeyCache& TheCache() {
  static NoDestructor<KeyCache> cache;
  return *cache;
}

std::string CacheKey(std::string_view aProvider, std::string_view aContainer) {
  // The line break keeps the two parts apart: "ab" with "c" and "a" with "bc" would otherwise
  // share one entry.
  return std::string(aProvider) + '\n' + std::string(aContainer);
}

void ForgetSoftwareKey(const std::string& aThumbprint) {
  KeyCache& c = TheCache();
  std::lock_guard lock(c.Lock);
  // Software keys are cached with the upper-case thumbprint as container. Erasing an absent entry
  // does nothing, and callers already holding the key keep it through their shared pointer.
  c.Keys.erase(CacheKey(kSoftwareProvider, aThumbprint));
}

// aInMemory: the key's numbers are in this process (a software or memory store's key), so a
// thread may sign with a copy of its own.
std::shared_ptr<const PrivateKey> MakeKey(std::shared_ptr<EVP_PKEY> aKey, std::string aContainer,
                                          std::shared_ptr<const CertificateData> aOwner,
                                          bool aInMemory) {
  Certificate owner = aOwner ? CertificateAccess::Make(std::move(aOwner)) : Certificate();
  return std::make_shared<const PrivateKey>(std::shared_ptr<void>(std::move(aKey)),
                                            std::move(aContainer), std::move(owner), aInMemory);
}

// A thread's copies of the in-memory keys it signed with lately. Each entry keeps the shared
// key alive, so an address met again is the same key; a few entries, the latest first, freed
// when the thread ends.
class ThreadKeyCopies {
 public:
  ThreadKeyCopies() = default;
  ThreadKeyCopies(const ThreadKeyCopies&) = delete;
  ThreadKeyCopies& operator=(const ThreadKeyCopies&) = delete;

  EVP_PKEY* CopyOf(const std::shared_ptr<void>& aShared) {
    Entry* e = EntryOf(aShared);
    return e ? e->Copy.get() : nullptr;
  }

  // The copy's context that signs digests of aDigest, made on first use (and again for another
  // digest); null when the copy cannot have one.
  EVP_PKEY_CTX* ContextOf(const std::shared_ptr<void>& aShared, const EVP_MD* aDigest) {
    Entry* e = EntryOf(aShared);
    if (!e || !EVP_PKEY_is_a(e->Copy.get(), "RSA")) return nullptr;
    if (e->Context && e->ContextDigest == aDigest) return e->Context.get();
    e->Context.reset(EVP_PKEY_CTX_new_from_pkey(nullptr, e->Copy.get(), nullptr));
    if (!e->Context || EVP_PKEY_sign_init(e->Context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(e->Context.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(e->Context.get(), aDigest) != 1) {
      ERR_clear_error();
      e->Context.reset();
      return nullptr;
    }
    e->ContextDigest = aDigest;
    return e->Context.get();
  }

 private:
  struct Entry {
    std::shared_ptr<void> Shared;
    PKeyPtr Copy;
    std::unique_ptr<EVP_PKEY_CTX, OsslDeleter<EVP_PKEY_CTX_free>> Context;
    const EVP_MD* ContextDigest = nullptr;
  };

  // The entry of a shared key, made the latest (null when no copy can be made).
  Entry* EntryOf(const std::shared_ptr<void>& aShared) {
    for (std::size_t i = 0; i < FCount; ++i) {
      if (FEntries[i].Shared != aShared) continue;
      if (i != 0) std::rotate(FEntries, FEntries + i, FEntries + i + 1);
      return &FEntries[0];
    }
    PKeyPtr copy(EVP_PKEY_dup(static_cast<EVP_PKEY*>(aShared.get())));
    if (!copy) {
      ERR_clear_error();
      return nullptr;  // the shared handle signs as well, only not side by side
    }
    if (FCount < kSize) ++FCount;
    std::rotate(FEntries, FEntries + FCount - 1, FEntries + FCount);  // the last one goes
    FEntries[0] = Entry{aShared, std::move(copy), nullptr, nullptr};
    return &FEntries[0];
  }

  static constexpr std::size_t kSize = 4;
  Entry FEntries[kSize];
  std::size_t FCount = 0;
};

// The key file of a thumbprint in the "MY" store of a software location, with its
// certificate; null when that store does not hold it.
std::shared_ptr<const PrivateKey> SoftwareKey(int aLocation, const std::string& aThumbprint) {
  const std::string folder = SoftwareStoreFolder(aLocation, "MY");
  PKeyPtr key = LoadSoftwareKey(folder, aThumbprint);
  if (!key) return nullptr;
  std::shared_ptr<const CertificateData> owner;
  if (auto cert = LoadSoftwareCertificate(folder, aThumbprint)) {
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
      ERR_clear_error();
      throw Exception(Format("A chave privada %s/%s.key não corresponde ao certificado.",
                             {folder, aThumbprint}));
    }
    auto data = MakeCertificateData(std::move(cert), aLocation);
    data->HasKey = true;
    data->Key = PrivateKeyInfo{aThumbprint, std::string(kSoftwareProvider)};
    owner = std::move(data);
  }
  return MakeKey(ShareKey(key.release()), aThumbprint, std::move(owner), true);
}

}  // namespace

// ---- Store ----

struct Store::Impl {
  // Negative means not opened; RequireOpen and IsOpen both rely on it.
  int Location = -1;
  std::string Name;
  int Mode = omReadOnly;
  std::string Folder;  // software stores
  std::vector<std::shared_ptr<const CertificateData>> Items;

  // Replaces the whole list, so positions may change. Certificates handed out earlier stay valid,
  // since they share their data.
  void Read() {
    switch (Location) {
      case slMemory: Items = ListMemoryStore(); break;
      case slLocalMachine:
      case slCurrentUser: Items = ListSoftwareStore(Folder, Location); break;
      case slSmartCard: Items = ListTokenStore(); break;
      default: Items.clear(); break;
    }
  }

  void RequireOpen() const {
    if (Location < 0) throw Exception("O repositório de certificados não foi aberto.");
  }

  void RequireWritable() const {
    // Checked first: an unopened store has the read-only mode by default and would otherwise be
    // reported as read-only with an empty name.
    RequireOpen();
    if (Mode == omReadOnly)
      throw Exception(Format("O repositório %s foi aberto somente para leitura.", {Name}));
    if (Location != slMemory && Location != slLocalMachine && Location != slCurrentUser)
      throw Exception(Format("O repositório %d não aceita alterações.", {Location}));
  }

  // Both pointers are borrowed and the caller still frees its own; aKey may be null, which stores
  // the certificate alone.
  Certificate Add(X509* aCert, EVP_PKEY* aKey) {
    const std::string thumb = ThumbprintOf(aCert);
    if (Location == slMemory) {
      // The shared pointer built below releases one reference when it goes, so it needs its own;
      // without this the caller's release would free the certificate under the store.
      X509_up_ref(aCert);
      std::shared_ptr<EVP_PKEY> key;
      if (aKey) {
        EVP_PKEY_up_ref(aKey);
        key = ShareKey(aKey);
      }
      AddToMemoryStore(ShareX509(aCert), std::move(key));
    } else {
      WriteSoftwareEntry(Folder, aCert, aKey);
    }
    // A key cached earlier under this thumbprint would otherwise keep being returned by AcquireKey
    // in place of the one just stored.
    ForgetSoftwareKey(thumb);
    Read();
    // The certificate returned comes from the list just read, with what the store recorded about
    // it, not from the arguments.
    for (const auto& d : Items)
      if (d->Thumbprint == thumb) return CertificateAccess::Make(d);
    throw Exception(Format("O certificado %s não foi encontrado no repositório após a gravação.",
                           {thumb}));
  }
};

Store::Store() : FImpl(std::make_unique<Impl>()) {}
// Defined here, after Impl, because unique_ptr can delete it only where the type is complete.
Store::~Store() = default;
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;

void Store::Open(int aLocation, std::string_view aName, int aMode) {
  // The check relies on slMemory being the lowest location and slSmartCard the highest.
  if (aLocation < slMemory || aLocation > slSmartCard)
    throw Exception(Format("Local de repositório de certificados desconhecido: %d", {aLocation}));
  // Everything is prepared in a separate Impl and moved in at the end, so when the folder or the
  // reading fails, the store keeps what it had open before.
  Impl fresh;
  fresh.Location = aLocation;
  fresh.Name = std::string(aName);
  fresh.Mode = aMode;
  if (aLocation == slLocalMachine || aLocation == slCurrentUser)
    fresh.Folder = SoftwareStoreFolder(aLocation, aName);
  fresh.Read();
  *FImpl = std::move(fresh);
}

bool Store::IsOpen() const { return FImpl && FImpl->Location >= 0; }
int Store::Location() const { return FImpl ? FImpl->Location : -1; }
int Store::Count() const { return FImpl ? static_cast<int>(FImpl->Items.size()) : 0; }

Certificate Store::Item(int aPosition) const {
  // Positions start at 1: position 1 is Items[0]. In an empty or unopened store no position
  // passes.
  if (aPosition < 1 || aPosition > Count())
    throw Exception(Format("Posição %d fora do repositório (1 a %d).", {aPosition, Count()}));
  return CertificateAccess::Make(FImpl->Items[static_cast<size_t>(aPosition - 1)]);
}

std::vector<Certificate> Store::Certificates() const {
  std::vector<Certificate> out;
  if (FImpl)
    for (const auto& d : FImpl->Items) out.push_back(CertificateAccess::Make(d));
  return out;
}

void Store::Refresh() {
  FImpl->RequireOpen();
  FImpl->Read();
}

void Store::Remove(const Certificate& aCertificate) {
  FImpl->RequireWritable();
  // This pointer stays good after the list is read again below, because aCertificate holds the
  // data itself. The entry is matched by thumbprint, so the certificate may have come from another
  // store.
  const CertificateData* d = CertificateAccess::Data(aCertificate);
  if (!d) throw Exception("Certificado vazio");
  const bool removed = FImpl->Location == slMemory
                           ? RemoveFromMemoryStore(d->Thumbprint)
                           : RemoveSoftwareEntry(FImpl->Folder, d->Thumbprint);
  if (!removed)
    throw Exception(Format("O certificado %s não está no repositório.", {d->Subject}));
  // Until it is forgotten, AcquireKey would go on answering with the removed key from the cache.
  ForgetSoftwareKey(d->Thumbprint);
  FImpl->Read();
}

Certificate Store::ImportPfx(std::string_view aPfxBytes, std::string_view aPassword) {
  // Comes before the decoding, so a store that cannot be written is reported ahead of a wrong
  // password.
  FImpl->RequireWritable();
  Pkcs12Contents p12 = DecodePkcs12(aPfxBytes, aPassword);
  return FImpl->Add(p12.Cert.get(), p12.Key.get());
}

Certificate Store::AddPem(std::string_view aCertificatePem, std::string_view aPrivateKeyPem) {
  FImpl->RequireWritable();
  // The BIO reads the caller's bytes in place without copying them, so the view must outlive it.
  BioPtr certBio(BIO_new_mem_buf(aCertificatePem.data(), static_cast<int>(aCertificatePem.size())));
  X509Ptr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  if (!cert) throw Exception("Certificado PEM inválido: " + LastOpenSslError("PEM"));
  PKeyPtr key;
  if (!aPrivateKeyPem.empty()) {
    BioPtr keyBio(BIO_new_mem_buf(aPrivateKeyPem.data(), static_cast<int>(aPrivateKeyPem.size())));
    // Refuses to supply a password, so an encrypted key fails here; without a callback OpenSSL
    // would prompt for one on the terminal.
    auto noPassword = [](char*, int, int, void*) -> int { return -1; };
    key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, noPassword, nullptr));
    if (!key) throw Exception("Chave privada PEM inválida: " + LastOpenSslError("PEM"));
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
      ERR_clear_error();
      throw Exception("A chave privada não corresponde ao certificado.");
    }
  }
  return FImpl->Add(cert.get(), key.get());
}

// ---- keys ----

namespace {

ThreadKeyCopies& TheThreadKeyCopies() {
  thread_local ThreadKeyCopies copies;
  return copies;
}

}  // namespace

void* PrivateKey::SigningHandle() const {
  if (!FCopyPerThread || !FHandle) return FHandle.get();
  EVP_PKEY* copy = TheThreadKeyCopies().CopyOf(FHandle);
  return copy ? copy : FHandle.get();
}

void* PrivateKey::SigningContext(const void* aDigest) const {
  if (!FCopyPerThread || !FHandle || !aDigest) return nullptr;
  return TheThreadKeyCopies().ContextOf(FHandle, static_cast<const EVP_MD*>(aDigest));
}

uint32_t SetSignaturePin(std::string_view aProviderName, std::string_view aContainer,
                         std::string_view aPin) {
  // Software keys take no PIN, so this provider gets a non-zero code without any login being
  // tried.
  if (aProviderName == kSoftwareProvider) return 0x80090016;
  const uint32_t rc = TokenLogin(aProviderName, aContainer, aPin);
  if (rc == 0) {
    // A key fetched before the login (a PIN-less view) is fetched again with the session.
    KeyCache& c = TheCache();
    std::lock_guard lock(c.Lock);
    // Only the cache lets go; a caller still holding the earlier key keeps using that one until it
    // asks AcquireKey again.
    c.Keys.erase(CacheKey(aProviderName, aContainer));
  }
  return rc;
}

std::shared_ptr<const PrivateKey> AcquireKey(int aProviderType, std::string_view aProviderName,
                                             std::string_view aContainer) {
  if (aProviderType != 1) return nullptr;
  const bool software = aProviderName == kSoftwareProvider;
  if (software && !IsThumbprint(aContainer)) return nullptr;
  const std::string container = software ? Upper(aContainer) : std::string(aContainer);
  const std::string cacheKey = CacheKey(aProviderName, container);
  KeyCache& cache = TheCache();
  {
    std::lock_guard lock(cache.Lock);
    auto it = cache.Keys.find(cacheKey);
    if (it != cache.Keys.end()) return it->second;
  }
  std::shared_ptr<const PrivateKey> key;
  if (software) {
    std::shared_ptr<const CertificateData> owner;
    if (auto k = MemoryStoreKey(container, &owner))
      key = MakeKey(std::move(k), container, owner, true);
    if (!key) key = SoftwareKey(slCurrentUser, container);
    if (!key) key = SoftwareKey(slLocalMachine, container);
  } else {
    std::shared_ptr<const CertificateData> owner;
    if (auto k = TokenKey(aProviderName, container, &owner))
      key = MakeKey(std::move(k), container, std::move(owner), false);
  }
  if (!key) return nullptr;
  std::lock_guard lock(cache.Lock);
  return cache.Keys.emplace(cacheKey, key).first->second;
}

void ResetProcessState() {
  {
    // The inner block drops the cached keys and frees the lock before the tokens and the memory
    // store they came from are reset. Keys still held by callers are not affected by the clearing.
    KeyCache& c = TheCache();
    std::lock_guard lock(c.Lock);
    c.Keys.clear();
  }
  ResetTokens();
  ClearMemoryStore();
}

std::string StoreGeneration(int aLocation, std::string_view aName) {
  if (aLocation != slLocalMachine && aLocation != slCurrentUser) return {};
  const std::string folder = SoftwareStoreFolder(aLocation, aName);
  rtl::FileStamp stamp;
  if (!rtl::StampOf(folder, stamp) || !rtl::Settled(stamp)) return {};
  return folder + '\n' + std::to_string(stamp.Device) + ':' + std::to_string(stamp.Inode) + ':' +
         std::to_string(stamp.Modified) + ':' + std::to_string(stamp.Changed);
}

}  // namespace kel::certstore
