// Signing with the test PKI's issuer outside the component, for tests that post signed
// documents to the test authority themselves (the authority verifies them with the test CA).
#pragma once

#include <string>

namespace kel::test {

// aXml with every Signature element in it signed by the test PKI's issuer key (the Signature
// templates hold the reference; digests, value and certificate are filled in). The text comes
// back as it went in apart from the signatures (no declaration is added). Raises
// std::runtime_error when the text does not load or a signature cannot be made.
std::string SignedByIssuer(const std::string& aXml);
// The same with another certificate and its key (PEM), for signatures the authority refuses.
std::string SignedWith(const std::string& aXml, const std::string& aCertPem,
                       const std::string& aKeyPem);
// A self-signed certificate (PEM) of the key aKeyPem, "CN=EMPRESA ESTRANHA LTDA": a signer
// whose certificate chains to no CA the authority knows.
std::string SelfSignedCertificate(const std::string& aKeyPem);

}  // namespace kel::test
