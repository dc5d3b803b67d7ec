// The memory store (location 0): process-wide, starts empty, guarded by its own lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/certstore/CertificateData.h"

namespace kel::certstore {

// In the order added; adding a certificate already held replaces it at the end.
std::vector<std::shared_ptr<const CertificateData>> ListMemoryStore();
void AddToMemoryStore(std::shared_ptr<X509> aCert, std::shared_ptr<EVP_PKEY> aKey);
bool RemoveFromMemoryStore(const std::string& aThumbprint);
// The key and certificate of a thumbprint, null when not held.
std::shared_ptr<EVP_PKEY> MemoryStoreKey(const std::string& aThumbprint,
                                         std::shared_ptr<const CertificateData>* aOwner);
void ClearMemoryStore();

}  // namespace kel::certstore
