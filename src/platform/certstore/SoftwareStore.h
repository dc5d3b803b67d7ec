// The software stores (local machine, current user): a store is a folder of PEM files,
// <THUMBPRINT>.pem for the certificate and <THUMBPRINT>.key (PKCS#8, mode 0600) for its
// private key. Files are written atomically (a temporary file of the same folder, fsync,
// rename). Listing reads only certificate files; key files are opened by LoadKey alone.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/certstore/CertificateData.h"

namespace kel::certstore {

// The folder of the store aName at location 1 or 2 (the root from the environment, see
// CertStore.h). A name that is not a plain folder name (empty, ".", "..", holding "/")
// raises kel::Exception.
std::string SoftwareStoreFolder(int aLocation, std::string_view aName);

// The certificates of the folder, by modification time then name. A folder that does not
// exist gives none; one that cannot be read raises kel::Exception. Files that do not hold a
// certificate are passed over.
std::vector<std::shared_ptr<const CertificateData>> ListSoftwareStore(const std::string& aFolder,
                                                                      int aLocation);

// Writes the key (when given) and the certificate into the folder, made 0700 when missing.
// Either both files are in place afterwards or the folder is as it was (kel::Exception).
void WriteSoftwareEntry(const std::string& aFolder, X509* aCert, EVP_PKEY* aKey);

// Removes <aThumbprint>.pem and .key; false when the certificate file was not there.
bool RemoveSoftwareEntry(const std::string& aFolder, const std::string& aThumbprint);

// The key of <aThumbprint>.key in the folder; null when there is no such file. A key file
// that is not owned by the current user, is readable or writable by group or others, cannot
// be read, or does not hold a key raises kel::Exception naming the file.
PKeyPtr LoadSoftwareKey(const std::string& aFolder, const std::string& aThumbprint);

// The certificate of <aThumbprint>.pem in the folder, or null.
std::shared_ptr<X509> LoadSoftwareCertificate(const std::string& aFolder,
                                              const std::string& aThumbprint);

// 40 hex digits: the only container names a software store knows (they name files).
bool IsThumbprint(std::string_view aText);

}  // namespace kel::certstore
