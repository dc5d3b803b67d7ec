/*
 * Prepares input for the security tests by putting the shipped signature template into a stored
 * note and test certificates into a certificate store.
 */
#include "security/SecurityFixture.h"

#include "foundation/kelUtils.h"
#include "platform/rtl/Format.h"

namespace kel::test {

std::string SignatureTemplate() {
  return ReadTextFile(KELNFE_SOURCE_DIR "/resources/Templates/signature_info.xml");
}

std::string NFeWithTemplate() {
  std::string xml = ReadTextFile(KELNFE_SOURCE_DIR "/tests/support/fixtures/nfe_minimal_valid.xml");
  const std::size_t start = xml.find("<Signature");
  // The 12 is the length of the closing tag, so the whole placeholder is cut out.
  const std::size_t end = xml.find("</Signature>") + 12;
  // The reference must name the Id of the signed element, or signing finds nothing to digest.
  const std::string id = "#NFe35110412345678000195550010000000011123456786";
  return xml.substr(0, start) + Format(SignatureTemplate(), {id}) + xml.substr(end);
}

void SecurityTest::Install(const PkiCert& aCert, int aLocation) {
  certstore::Store store;
  store.Open(aLocation, "MY", certstore::omReadWrite);
  store.AddPem(aCert.CertPem, aCert.KeyPem);
}

}  // namespace kel::test
