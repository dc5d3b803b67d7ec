#include "platform/runtime/Runtime.h"

#include <atomic>
#include <mutex>

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxslt/xslt.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <xmlsec/crypto.h>
#include <xmlsec/xmlsec.h>

namespace kel::runtime {

namespace {

struct State {
  std::mutex Lock;
  bool Tried = false;
  bool Ok = false;
  bool Xmlsec = false;
  bool Curl = false;
  std::string Error;
  std::atomic<unsigned> Generation{0};
};

State& Get() {
  static State s;
  return s;
}

}  // namespace

bool Start() {
  State& s = Get();
  std::lock_guard<std::mutex> guard(s.Lock);
  if (s.Tried) return s.Ok;
  s.Tried = true;
  if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) != 1) {
    s.Error = "OpenSSL";
    return false;
  }
  xmlInitParser();
  if (xmlSecInit() < 0) {
    s.Error = "xmlsec";
    return false;
  }
  if (xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0) {
    xmlSecShutdown();
    s.Error = "xmlsec-openssl";
    return false;
  }
  s.Xmlsec = true;
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    s.Error = "libcurl";
    return false;
  }
  s.Curl = true;
  s.Ok = true;
  s.Generation.fetch_add(1, std::memory_order_release);
  return true;
}

void Stop() {
  State& s = Get();
  std::lock_guard<std::mutex> guard(s.Lock);
  if (s.Curl) curl_global_cleanup();
  if (s.Xmlsec) {
    xmlSecCryptoShutdown();
    xmlSecCryptoAppShutdown();
    xmlSecShutdown();
    // xmlsec's start-up made libxslt's security preferences, whose first use creates
    // libxslt's global lock; its shut-down frees the preferences but not the lock, which
    // only libxslt's own clean-up releases (and lets a later start-up make again).
    xsltCleanupGlobals();
  }
  s.Curl = s.Xmlsec = s.Ok = false;
  s.Tried = false;
}

bool Started() {
  State& s = Get();
  std::lock_guard<std::mutex> guard(s.Lock);
  return s.Ok;
}

const std::string& StartError() { return Get().Error; }

unsigned Generation() { return Get().Generation.load(std::memory_order_acquire); }

}  // namespace kel::runtime
