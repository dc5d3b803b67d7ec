// PKCS#12 (.pfx) decoding in a library context of the store's own that holds OpenSSL's
// "legacy" and "default" providers, so RC2-40 and 3DES files made by older tools decode
// without any change to the system's OpenSSL configuration. Everything stays in memory.
#pragma once

#include <string_view>

#include "platform/certstore/OpenSslPtr.h"

namespace kel::certstore {

struct Pkcs12Contents {
  PKeyPtr Key;
  X509Ptr Cert;  // the certificate of the key (chain certificates are left out)
};

// A wrong password: kel::Exception "Senha do arquivo PKCS#12 incorreta."; bytes that are not
// a PKCS#12 holding a key and its certificate: kel::Exception "Arquivo PKCS#12 inválido: %s".
Pkcs12Contents DecodePkcs12(std::string_view aBytes, std::string_view aPassword);

}  // namespace kel::certstore
