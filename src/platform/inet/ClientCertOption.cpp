// Option 84: a certificate of the certificate store as the request's client certificate. Its
// private key is resolved the way the store's key provider resolves it, so a smart-card key
// signs the handshake on its token; no key is ever written to a file.
#include "platform/certstore/CertStore.h"
#include "platform/inet/InetRequest.h"

namespace kel::inet {

bool Request::SetOption(int aOption, const certstore::Certificate& aContext) {
  if (aOption != ioClientCertContext) return Fail(ieBadOptionLength);
  if (aContext.IsNull()) return Fail(ieInvalidParameter);
  try {
    const certstore::PrivateKeyInfo info = aContext.PrivateKey();
    auto key = certstore::AcquireKey(1, info.ProviderName, info.ContainerName);
    if (!key) return Fail(ieClientAuthCertNeeded, "no provider holds the certificate's key");
    struct Pair {
      certstore::Certificate Cert;
      std::shared_ptr<const certstore::PrivateKey> Key;
    };
    auto owner = std::make_shared<Pair>(Pair{aContext, key});
    return SetClientCredential({owner, aContext.Handle(), key->Handle()});
  } catch (const std::exception& e) {
    return Fail(ieClientAuthCertNeeded, e.what());
  }
}

}  // namespace kel::inet
