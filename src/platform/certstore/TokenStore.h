// The smart-card store (location 4): the certificates of every token of the PKCS#11 module
// $KELNFE_PKCS11_MODULE (default p11-kit's proxy module) through libp11. A certificate is
// paired with the private key of the same CKA_ID; its container is a PKCS#11 URI (RFC 7512)
// "pkcs11:token=LABEL;serial=S;id=%01;type=private", its provider the token's label.
// Thread safety: every call into libp11 is made under one process-wide lock; the module and
// its logged-in sessions stay loaded for the process (ResetTokens unloads them once the last
// key handed out is released).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/certstore/CertificateData.h"

namespace kel::certstore {

// A module that fails to load gives no certificates when it is the default one (no smart-card
// support installed) and raises kel::Exception when $KELNFE_PKCS11_MODULE names it.
std::vector<std::shared_ptr<const CertificateData>> ListTokenStore();

// The PIN step of SetSignaturePin (same results).
uint32_t TokenLogin(std::string_view aProviderName, std::string_view aContainer,
                    std::string_view aPin);

// The private key of a container: null when no token of that label holds it; kel::Exception
// when the token must be logged in first. aOwner receives the certificate of the same id.
std::shared_ptr<EVP_PKEY> TokenKey(std::string_view aProviderName, std::string_view aContainer,
                                   std::shared_ptr<const CertificateData>* aOwner);

void ResetTokens();

}  // namespace kel::certstore
