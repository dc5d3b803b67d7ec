// Thread safety: the library context is made once (call_once) and only read afterwards.
#include "platform/certstore/Pkcs12.h"

#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include <mutex>
#include <string>

#include "kelNFELib.hpp"
#include "platform/rtl/Format.h"

namespace kel::certstore {
namespace {

OSSL_LIB_CTX* LegacyContext() {
  static OSSL_LIB_CTX* ctx = [] {
    OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
    // Providers stay loaded for the life of the process, as the context does.
    if (c && (!OSSL_PROVIDER_load(c, "legacy") || !OSSL_PROVIDER_load(c, "default"))) {
      ERR_clear_error();
    }
    return c;
  }();
  return ctx;
}

[[noreturn]] void Invalid(const std::string& aReason) {
  throw Exception(Format("Arquivo PKCS#12 inválido: %s", {aReason}));
}

}  // namespace

Pkcs12Contents DecodePkcs12(std::string_view aBytes, std::string_view aPassword) {
  OSSL_LIB_CTX* libctx = LegacyContext();
  if (!libctx) Invalid("o contexto criptográfico não pôde ser criado");
  // The object made in our context keeps that context through d2i, so its decryption and
  // MAC use the legacy provider.
  PKCS12* p12 = PKCS12_init_ex(NID_pkcs7_data, libctx, nullptr);
  if (!p12) Invalid(LastOpenSslError("sem memória"));
  const unsigned char* der = reinterpret_cast<const unsigned char*>(aBytes.data());
  if (!d2i_PKCS12(&p12, &der, static_cast<long>(aBytes.size()))) {
    PKCS12_free(p12);
    Invalid(LastOpenSslError("estrutura não reconhecida"));
  }
  std::unique_ptr<PKCS12, OsslDeleter<PKCS12_free>> holder(p12);
  const std::string password(aPassword);
  const char* pass = password.c_str();
  if (PKCS12_mac_present(p12)) {
    bool ok = PKCS12_verify_mac(p12, pass, static_cast<int>(password.size())) == 1;
    // An empty password may have been given to the tool as "no password".
    if (!ok && password.empty() && PKCS12_verify_mac(p12, nullptr, 0) == 1) {
      ok = true;
      pass = nullptr;
    }
    if (!ok) {
      unsigned long code = ERR_peek_last_error();
      ERR_clear_error();
      if (code == 0 || ERR_GET_REASON(code) == PKCS12_R_MAC_VERIFY_FAILURE)
        throw Exception("Senha do arquivo PKCS#12 incorreta.");
      Invalid(ERR_reason_error_string(code) ? ERR_reason_error_string(code) : "MAC");
    }
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* chain = nullptr;
  int ok = PKCS12_parse(p12, pass, &key, &cert, &chain);
  sk_X509_pop_free(chain, X509_free);
  Pkcs12Contents out{PKeyPtr(key), X509Ptr(cert)};
  if (ok != 1) {
    unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    // Without a MAC a wrong password shows only as content that does not decrypt.
    if (!PKCS12_mac_present(p12)) throw Exception("Senha do arquivo PKCS#12 incorreta.");
    Invalid(ERR_reason_error_string(code) ? ERR_reason_error_string(code) : "conteúdo");
  }
  if (!out.Key) Invalid("o arquivo não contém chave privada");
  if (!out.Cert) Invalid("o arquivo não contém o certificado da chave");
  if (X509_check_private_key(out.Cert.get(), out.Key.get()) != 1) {
    ERR_clear_error();
    Invalid("a chave privada não corresponde ao certificado");
  }
  return out;
}

}  // namespace kel::certstore
