/*
 * Finds certificates and private keys on PKCS#11 tokens through libp11, using one shared Module
 * that is loaded on first use and kept in State(). Listing gives each certificate a PKCS#11 URI;
 * TokenLogin and TokenKey parse that URI back, find the slot by label and serial, then the object
 * by its id. Where a token hides its private keys, TokenLogin has to succeed before TokenKey can
 * hand one out. The entry points hold State().Lock while they work, and the helpers take no lock
 * of their own.
 */
#include "platform/certstore/TokenStore.h"

#include <dlfcn.h>
#include <libp11.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "kelNFELib.hpp"
#include "platform/certstore/NoDestructor.h"
#include "platform/rtl/Format.h"

namespace kel::certstore {
namespace {

constexpr const char* kDefaultModule = "/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so";

// PKCS#11 return values told apart by the PIN step.
constexpr unsigned long kCkrPinIncorrect = 0xA0;
constexpr unsigned long kCkrPinInvalid = 0xA1;
constexpr unsigned long kCkrPinLenRange = 0xA2;

// TokenLogin returns these, and 0 for success.
constexpr uint32_t kWrongPin = 0x8010006B;
constexpr uint32_t kBadPinFormat = 0x8009000A;
constexpr uint32_t kNoKeyset = 0x80090016;
constexpr uint32_t kFail = 0x80004005;

using PinDigest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

// Slots is an array of Count entries; SessionOpen and LoginPin run parallel to it, so one slot
// index serves all three.
struct Module {
  PKCS11_CTX* Ctx = nullptr;
  bool Loaded = false;
  PKCS11_SLOT* Slots = nullptr;
  unsigned int Count = 0;
  std::vector<bool> SessionOpen;
  // Digest of the PIN each slot was logged in with: the same PIN again does not log in anew.
  std::vector<std::optional<PinDigest>> LoginPin;

  // Taken down from the inside out: the slots while their context is still loaded, then the
  // module, then the context. The tests let a Module whose load failed halfway be destroyed too.
  ~Module() {
    if (Slots) PKCS11_release_all_slots(Ctx, Slots, Count);
    if (Loaded) PKCS11_CTX_unload(Ctx);
    if (Ctx) PKCS11_CTX_free(Ctx);
  }
};

struct TokenState {
  std::mutex Lock;  // every libp11 call is made under it
  std::shared_ptr<Module> Loaded;
};

TokenState& State() {
  static NoDestructor<TokenState> state;
  return *state;
}

// Under State().Lock.
std::shared_ptr<Module> LoadedModule() {
  // The module is stored in State() as the last step below, so a load that fails leaves nothing
  // there and the next call tries again.
  if (State().Loaded) return State().Loaded;
  const char* env = getenv("KELNFE_PKCS11_MODULE");
  // A variable that is set but empty counts as unset.
  const bool named = env && *env;
  const std::string path = named ? env : kDefaultModule;
  // The module is opened here first: libp11 prints a failed load on the host's standard
  // error, and the reason belongs in our message instead.
  void* probe = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!probe) {
    const char* why = dlerror();
    if (!named) return nullptr;
    throw Exception(Format("Não foi possível carregar o módulo PKCS#11 %s: %s",
                           {path, why ? why : "?"}));
  }
  auto m = std::make_shared<Module>();
  m->Ctx = PKCS11_CTX_new();
  const bool loaded = m->Ctx && PKCS11_CTX_load(m->Ctx, path.c_str()) == 0;
  // Closed after PKCS11_CTX_load and not before, so the library is not unloaded and loaded again
  // in between.
  dlclose(probe);  // libp11 holds its own reference
  if (!loaded) {
    ERR_clear_error();
    if (!named) return nullptr;
    throw Exception(Format("Não foi possível carregar o módulo PKCS#11 %s", {path}));
  }
  m->Loaded = true;
  // From here a failure raises for the default module as well: it was found and loaded, so this is
  // not the case of missing smart-card support.
  if (PKCS11_enumerate_slots(m->Ctx, &m->Slots, &m->Count) != 0) {
    ERR_clear_error();
    throw Exception(Format("O módulo PKCS#11 %s não listou seus leitores", {path}));
  }
  m->SessionOpen.assign(m->Count, false);
  m->LoginPin.assign(m->Count, std::nullopt);
  State().Loaded = m;
  return m;
}

// Null both for an empty slot and for a token that is not initialised, so callers skip either with
// one test.
PKCS11_TOKEN* TokenOf(Module& m, unsigned aIndex) {
  PKCS11_TOKEN* t = m.Slots[aIndex].token;
  return t && t->initialized ? t : nullptr;
}

// Opens a read-only session. The slot is marked whether or not the call succeeds, so this is tried
// once per loaded module.
void OpenSession(Module& m, unsigned aIndex) {
  if (m.SessionOpen[aIndex]) return;
  if (PKCS11_open_session(&m.Slots[aIndex], 0) != 0) ERR_clear_error();
  m.SessionOpen[aIndex] = true;
}

bool LoggedIn(Module& m, unsigned aIndex) {
  int res = 0;
  // A query that fails leaves res at 0 and so counts as not logged in.
  if (PKCS11_is_logged_in(&m.Slots[aIndex], 0, &res) != 0) ERR_clear_error();
  return res != 0;
}

// With aEveryByte letters and digits are escaped too, as MakeUri wants for binary ids: the bytes
// 01 41 give "%01%41". Without it "My key" gives "My%20key".
std::string PercentEncode(const unsigned char* aData, size_t aSize, bool aEveryByte) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < aSize; ++i) {
    unsigned char c = aData[i];
    bool plain = !aEveryByte && (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~');
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string PercentEncode(const std::string& aText) {
  return PercentEncode(reinterpret_cast<const unsigned char*>(aText.data()), aText.size(), false);
}

std::optional<std::string> PercentDecode(std::string_view aText) {
  std::string out;
  for (size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] != '%') {
      out += aText[i];
      continue;
    }
    // An escape needs two more characters. "%4" has size 2, and 0 + 2 >= 2 refuses it; "%41"
    // passes and gives 4 * 16 + 1 = 65, the letter A.
    if (i + 2 >= aText.size()) return std::nullopt;
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = nibble(aText[i + 1]), lo = nibble(aText[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Serial is optional because a URI without one matches on the label alone, while a serial that is
// given, even an empty one, has to match.
struct Uri {
  std::string Token;
  std::optional<std::string> Serial;
  std::string Id;
};

// The path attributes of a PKCS#11 URI; the query part (pin-value and the like) is ignored:
// a PIN reaches the token only through the PIN step.
std::optional<Uri> ParseUri(std::string_view aUri) {
  constexpr std::string_view scheme = "pkcs11:";
  if (aUri.substr(0, scheme.size()) != scheme) return std::nullopt;
  std::string_view path = aUri.substr(scheme.size());
  path = path.substr(0, path.find('?'));
  Uri uri;
  bool haveToken = false, haveId = false;
  // Attributes may come in any order, and a repeated one keeps its last value. Names not handled
  // below are passed over, but their values must still decode. An empty attribute, as in
  // "a=1;;b=2", has no "=" and makes the whole URI invalid; a single ";" at the end just ends the
  // loop.
  while (!path.empty()) {
    size_t end = path.find(';');
    std::string_view attr = path.substr(0, end);
    path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
    size_t eq = attr.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view name = attr.substr(0, eq);
    auto value = PercentDecode(attr.substr(eq + 1));
    if (!value) return std::nullopt;
    if (name == "token") {
      uri.Token = *value;
      haveToken = true;
    } else if (name == "serial") {
      uri.Serial = *value;
    } else if (name == "id") {
      uri.Id = *value;
      haveId = true;
    } else if (name == "type" && *value != "private") {
      return std::nullopt;
    }
  }
  if (!haveToken || !haveId || uri.Id.empty()) return std::nullopt;
  return uri;
}

// ParseUri reads this form back, so the two must stay in step. The serial is left out when the
// token reports none, and FindSlot then does not compare it.
std::string MakeUri(const PKCS11_TOKEN* aToken, const unsigned char* aId, size_t aIdLen) {
  std::string uri = "pkcs11:token=" + PercentEncode(aToken->label ? aToken->label : "");
  if (aToken->serialnr && *aToken->serialnr) uri += ";serial=" + PercentEncode(aToken->serialnr);
  return uri + ";id=" + PercentEncode(aId, aIdLen, true) + ";type=private";
}

bool SameId(const unsigned char* aId, size_t aLen, const std::string& aWanted) {
  // Compared as unsigned bytes: where char is signed, 0x80 in aWanted would read as -128 and not
  // equal 128.
  return aLen == aWanted.size() && std::equal(aId, aId + aLen, aWanted.begin(),
                                             [](unsigned char a, char b) {
                                               return a == static_cast<unsigned char>(b);
                                             });
}

// The slot of the token the URI names, when its label is also the provider name.
std::optional<unsigned> FindSlot(Module& m, std::string_view aProvider, const Uri& aUri) {
  if (aUri.Token != aProvider) return std::nullopt;
  // The first match wins. TokenOf is not null for the slot returned, which the callers rely on.
  for (unsigned i = 0; i < m.Count; ++i) {
    PKCS11_TOKEN* t = TokenOf(m, i);
    if (!t || aUri.Token != (t->label ? t->label : "")) continue;
    if (aUri.Serial && *aUri.Serial != (t->serialnr ? t->serialnr : "")) continue;
    return i;
  }
  return std::nullopt;
}

// The object of that CKA_ID among the token's keys or certificates (aEnumerate is
// PKCS11_enumerate_keys or PKCS11_enumerate_certs), or null.
template <class T>
T* FindById(PKCS11_TOKEN* aToken, const std::string& aId,
            int (*aEnumerate)(PKCS11_TOKEN*, T**, unsigned int*)) {
  // The array belongs to libp11, so it is not freed here, and neither should a caller free the
  // object it gets.
  T* objects = nullptr;
  unsigned int n = 0;
  if (aEnumerate(aToken, &objects, &n) != 0) {
    ERR_clear_error();
    return nullptr;
  }
  for (unsigned int i = 0; i < n; ++i)
    if (SameId(objects[i].id, objects[i].id_len, aId)) return &objects[i];
  return nullptr;
}

PKCS11_KEY* FindKey(PKCS11_TOKEN* aToken, const std::string& aId) {
  return FindById(aToken, aId, PKCS11_enumerate_keys);
}

PKCS11_CERT* FindCert(PKCS11_TOKEN* aToken, const std::string& aId) {
  return FindById(aToken, aId, PKCS11_enumerate_certs);
}

std::shared_ptr<CertificateData> DataOf(const PKCS11_TOKEN* aToken, const PKCS11_CERT& aCert,
                                        bool aHasKey) {
  // The certificate is duplicated because libp11's own goes away with its slots.
  auto data = MakeCertificateData(ShareX509(X509_dup(aCert.x509)), slSmartCard);
  data->HasKey = aHasKey;
  data->Key = PrivateKeyInfo{MakeUri(aToken, aCert.id, aCert.id_len),
                             aToken->label ? aToken->label : ""};
  return data;
}

// Lets TokenLogin recognise the same PIN without keeping the PIN itself.
PinDigest DigestOf(std::string_view aPin) {
  PinDigest d{};
  SHA256(reinterpret_cast<const unsigned char*>(aPin.data()), aPin.size(), d.data());
  return d;
}

}  // namespace

std::vector<std::shared_ptr<const CertificateData>> ListTokenStore() {
  std::lock_guard lock(State().Lock);
  std::vector<std::shared_ptr<const CertificateData>> out;
  std::shared_ptr<Module> m = LoadedModule();
  if (!m) return out;
  for (unsigned i = 0; i < m->Count; ++i) {
    PKCS11_TOKEN* t = TokenOf(*m, i);
    if (!t) continue;
    OpenSession(*m, i);
    PKCS11_CERT* certs = nullptr;
    unsigned int n = 0;
    // A token whose certificates cannot be read is passed over, and the others are still listed.
    if (PKCS11_enumerate_certs(t, &certs, &n) != 0) {
      ERR_clear_error();
      continue;
    }
    // Private keys of a token that needs a login are hidden until the PIN step: its
    // certificates are taken to have their key until then.
    const bool hidden = t->loginRequired && !LoggedIn(*m, i);
    PKCS11_KEY* keys = nullptr;
    unsigned int nkeys = 0;
    if (PKCS11_enumerate_keys(t, &keys, &nkeys) != 0) {
      ERR_clear_error();
      nkeys = 0;
    }
    for (unsigned int c = 0; c < n; ++c) {
      if (!certs[c].x509) continue;
      // Starting from hidden skips the search when the keys cannot be seen. Otherwise a key of the
      // same id is needed, and a failed key listing, with nkeys at 0, means no key.
      bool hasKey = hidden;
      for (unsigned int k = 0; k < nkeys && !hasKey; ++k)
        hasKey = keys[k].id_len == certs[c].id_len &&
                 std::equal(keys[k].id, keys[k].id + keys[k].id_len, certs[c].id);
      out.push_back(DataOf(t, certs[c], hasKey));
    }
  }
  return out;
}

uint32_t TokenLogin(std::string_view aProviderName, std::string_view aContainer,
                    std::string_view aPin) {
  std::lock_guard lock(State().Lock);
  std::shared_ptr<Module> m;
  // A load error becomes a result code here, whereas ListTokenStore and TokenKey let the exception
  // through.
  try {
    m = LoadedModule();
  } catch (const Exception&) {
    return kNoKeyset;
  }
  auto uri = ParseUri(aContainer);
  if (!m || !uri) return kNoKeyset;
  auto slot = FindSlot(*m, aProviderName, *uri);
  if (!slot) return kNoKeyset;
  PKCS11_TOKEN* t = TokenOf(*m, *slot);
  OpenSession(*m, *slot);
  // The container is checked before the PIN, so an unknown one gives kNoKeyset even with an empty
  // PIN. The certificate alone is enough at this point, as the key may be hidden until the login.
  if (!FindCert(t, uri->Id) && !FindKey(t, uri->Id)) return kNoKeyset;
  // PKCS11_login takes a C string, which would end early at a NUL inside the PIN.
  if (aPin.empty() || aPin.find('\0') != std::string_view::npos) return kBadPinFormat;
  const PinDigest digest = DigestOf(aPin);
  // Another PIN logs the session out first, so that the token itself judges the new one. An empty
  // LoginPin does not equal the digest and goes the same way. If the login below then fails, the
  // slot stays logged out with no digest.
  if (LoggedIn(*m, *slot)) {
    if (m->LoginPin[*slot] == digest) return 0;
    if (PKCS11_logout(&m->Slots[*slot]) != 0) ERR_clear_error();
    m->LoginPin[*slot].reset();
  }
  const std::string pin(aPin);
  if (PKCS11_login(&m->Slots[*slot], 0, pin.c_str()) != 0) {
    // Read before the queue is cleared. The reason part carries the PKCS#11 return value, hence
    // the comparison with the kCkr constants.
    unsigned long reason = ERR_GET_REASON(ERR_peek_last_error());
    ERR_clear_error();
    if (reason == kCkrPinIncorrect) return kWrongPin;
    if (reason == kCkrPinInvalid || reason == kCkrPinLenRange) return kBadPinFormat;
    return kFail;
  }
  m->LoginPin[*slot] = digest;
  // The keys are listed again now that the login shows the private ones; a certificate without its
  // key ends as kNoKeyset.
  return FindKey(t, uri->Id) ? 0 : kNoKeyset;
}

std::shared_ptr<EVP_PKEY> TokenKey(std::string_view aProviderName, std::string_view aContainer,
                                   std::shared_ptr<const CertificateData>* aOwner) {
  std::lock_guard lock(State().Lock);
  // Parsed first, so a malformed container gives null without loading the module.
  auto uri = ParseUri(aContainer);
  if (!uri) return nullptr;
  std::shared_ptr<Module> m = LoadedModule();
  if (!m) return nullptr;
  auto slot = FindSlot(*m, aProviderName, *uri);
  if (!slot) return nullptr;
  PKCS11_TOKEN* t = TokenOf(*m, *slot);
  OpenSession(*m, *slot);
  PKCS11_KEY* key = FindKey(t, uri->Id);
  if (!key) {
    // The certificate shows that the container is on this token, so the absent key is put down to
    // the missing login and reported. In the other cases the container simply has no key here.
    if (t->loginRequired && !LoggedIn(*m, *slot) && FindCert(t, uri->Id))
      throw Exception(Format("O token %s exige o PIN antes do uso da chave %s",
                             {aProviderName, aContainer}));
    return nullptr;
  }
  EVP_PKEY* pkey = PKCS11_get_private_key(key);
  if (!pkey)
    throw Exception(Format("A chave %s do token %s não pôde ser usada: %s",
                           {aContainer, aProviderName, LastOpenSslError("PKCS#11")}));
  // aOwner may be null. It is written once the key is in hand, so the null returns above leave it
  // as it was.
  if (aOwner) {
    PKCS11_CERT* cert = FindCert(t, uri->Id);
    *aOwner = cert && cert->x509 ? DataOf(t, *cert, true) : nullptr;
  }
  // The key signs through the module: it keeps the module loaded while it lives.
  return std::shared_ptr<EVP_PKEY>(pkey, [m](EVP_PKEY* p) { EVP_PKEY_free(p); });
}

// With State() emptied, the next use loads a module afresh and reads the environment variable
// again. Session marks and PIN digests belong to the old Module, so the new one starts with none.
void ResetTokens() {
  std::shared_ptr<Module> old;
  std::lock_guard lock(State().Lock);
  old.swap(State().Loaded);
}

}  // namespace kel::certstore
