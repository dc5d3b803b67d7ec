// Digests and RSA signatures of plain text (not XML-DSig): the hash and the signature a
// consumer invoice's QR code carries. Thread-safe: each call keeps its own OpenSSL state.
#pragma once

#include <string>
#include <string_view>

#include "platform/certstore/CertStore.h"

namespace kel::certstore {

enum class TextDigest { Sha1, Sha256 };

// SHA-1 of the bytes as 40 upper-case hexadecimal digits.
std::string Sha1Hex(std::string_view aBytes);

// The key's RSA PKCS#1 v1.5 signature of the bytes under the digest, in Base64 on one line.
// kel::Exception with OpenSSL's reason when the key does not sign.
std::string SignText(const PrivateKey& aKey, std::string_view aBytes, TextDigest aDigest);

// Whether aSignature (Base64) is the signature of the bytes by the certificate's key.
bool VerifyText(const Certificate& aCertificate, std::string_view aBytes,
                std::string_view aSignature, TextDigest aDigest);

}  // namespace kel::certstore
