/*
 * Keeps certificates, with a private key where one was given, in one list shared by the whole
 * process. The thumbprint identifies an entry: adding erases an equal one before appending, and
 * removal and key look-up search by it. The functions take the same mutex before they touch the
 * list. Results are shared pointers, so what a caller got stays valid after the entry is removed
 * or the list cleared.
 */
#include "platform/certstore/NoDestructor.h"
#include "platform/certstore/MemoryStore.h"

#include <algorithm>
#include <mutex>

namespace kel::certstore {
namespace {

struct Entry {
  std::shared_ptr<const CertificateData> Data;
  std::shared_ptr<EVP_PKEY> Key;
};

struct Memory {
  std::mutex Lock;
  std::vector<Entry> Entries;
};

Memory& TheMemory() {
  static NoDestructor<Memory> memory;
  return *memory;
}

}  // namespace

std::vector<std::shared_ptr<const CertificateData>> ListMemoryStore() {
  Memory& m = TheMemory();
  std::lock_guard lock(m.Lock);
  std::vector<std::shared_ptr<const CertificateData>> out;
  for (const auto& e : m.Entries) out.push_back(e.Data);
  return out;
}

void AddToMemoryStore(std::shared_ptr<X509> aCert, std::shared_ptr<EVP_PKEY> aKey) {
  auto data = MakeCertificateData(std::move(aCert), slMemory);
  data->HasKey = aKey != nullptr;
  data->Key = PrivateKeyInfo{data->Thumbprint, std::string(kSoftwareProvider)};
  Memory& m = TheMemory();
  std::lock_guard lock(m.Lock);
  // Must come before data is moved into the new entry, since the comparison reads its thumbprint.
  std::erase_if(m.Entries, [&](const Entry& e) { return e.Data->Thumbprint == data->Thumbprint; });
  m.Entries.push_back(Entry{std::move(data), std::move(aKey)});
}

bool RemoveFromMemoryStore(const std::string& aThumbprint) {
  Memory& m = TheMemory();
  std::lock_guard lock(m.Lock);
  return std::erase_if(m.Entries, [&](const Entry& e) { return e.Data->Thumbprint == aThumbprint; }) > 0;
}

std::shared_ptr<EVP_PKEY> MemoryStoreKey(const std::string& aThumbprint,
                                         std::shared_ptr<const CertificateData>* aOwner) {
  Memory& m = TheMemory();
  std::lock_guard lock(m.Lock);
  // An entry held without a key counts as not found, and aOwner is then left untouched.
  for (const auto& e : m.Entries)
    if (e.Data->Thumbprint == aThumbprint && e.Key) {
      if (aOwner) *aOwner = e.Data;
      return e.Key;
    }
  return nullptr;
}

void ClearMemoryStore() {
  Memory& m = TheMemory();
  std::lock_guard lock(m.Lock);
  m.Entries.clear();
}

}  // namespace kel::certstore
