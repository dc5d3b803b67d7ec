// Base64 as the NF-e documents carry it (certificates, zipped lots and documents), over
// OpenSSL's block coder.
#pragma once

#include <openssl/evp.h>

#include <string>

namespace authority {

inline std::string Base64(const std::string& aBytes) {
  std::string out(4 * ((aBytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(aBytes.data()),
                                static_cast<int>(aBytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// The bytes of a Base64 text, white space skipped; empty when it is no Base64.
inline std::string Base64Decode(const std::string& aText) {
  std::string clean;
  for (char c : aText)
    if (c != ' ' && c != '\r' && c != '\n' && c != '\t') clean += c;
  if (clean.empty() || clean.size() % 4) return {};
  std::string out(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  if (n < 0) return {};
  size_t pad = 0;
  while (pad < 2 && clean[clean.size() - 1 - pad] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace authority
