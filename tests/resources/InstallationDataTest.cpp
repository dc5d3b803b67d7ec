// The shipped installation data: the signature template and the schema mappings.
#include <gtest/gtest.h>


#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/ProgramDir.h"
#include "platform/xml/XPath.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlSchema.h"
#include "support/TextEdit.h"

namespace kel {

namespace {

using test::ReadAll;
using test::Replaced;

// The macro must expand to a string literal, since it is joined to the next one at compile time.
// This is the source tree, not the laid-out copy under the program directory, and the final slash
// lets paths be appended directly.
const std::string kResources = KELNFE_SOURCE_DIR "/resources/";
// XPath 1.0 takes an unprefixed name as having no namespace, so the queries need a prefix even
// though the template's own elements carry none.
const std::string kDs = "xmlns:ds='http://www.w3.org/2000/09/xmldsig#'";

}  // namespace

TEST(SignatureTemplate, NamesTheNFeAlgorithmsAndHoldsOnePlaceholder) {
  const std::string text = ReadAll(kResources + "Templates/signature_info.xml");
  const size_t first = text.find("%s");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("%s", first + 1), std::string::npos) << "more than one placeholder";
  // The search starts just after the placeholder's own percent sign, so any later one fails, not
  // only a second "%s".
  EXPECT_EQ(text.find('%', first + 1), std::string::npos);
  // Whitespace inside SignedInfo survives canonicalization and is part of the signed bytes, so a
  // line break here would change what gets signed.
  EXPECT_EQ(text.find('\n'), std::string::npos) << "the template carries no indentation";

  xml::XmlDocument doc;
  // The recognisable value put in for the placeholder is looked for again in Reference/@URI below,
  // which proves where the placeholder stands.
  ASSERT_TRUE(doc.LoadXml(Replaced(text, "%s", "#NFe1"))) << doc.Error();
  auto value = [&](const std::string& aPath) {
    const xml::XmlNode n = xml::SelectSingleNode(doc, aPath, kDs);
    return n.IsNull() ? std::string("<none>") : n.Text();
  };
  EXPECT_EQ(doc.DocumentElement().NodeName(), "Signature");
  EXPECT_EQ(value("/ds:Signature/ds:SignedInfo/ds:CanonicalizationMethod/@Algorithm"),
            "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
  EXPECT_EQ(value("/ds:Signature/ds:SignedInfo/ds:SignatureMethod/@Algorithm"),
            "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
  EXPECT_EQ(xml::SelectNodes(doc, "//ds:Reference", kDs).size(), 1u);
  EXPECT_EQ(value("//ds:Reference/@URI"), "#NFe1");
  const auto transforms = xml::SelectNodes(doc, "//ds:Reference/ds:Transforms/ds:Transform/@Algorithm", kDs);
  // Stops the test on a wrong count, because the next two lines index the list. Order matters too:
  // transforms run in sequence, the signature being removed before the rest is canonicalized.
  ASSERT_EQ(transforms.size(), 2u);
  EXPECT_EQ(transforms[0].Text(), "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
  EXPECT_EQ(transforms[1].Text(), "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
  EXPECT_EQ(value("//ds:Reference/ds:DigestMethod/@Algorithm"), "http://www.w3.org/2000/09/xmldsig#sha1");
  EXPECT_EQ(value("//ds:Reference/ds:DigestValue"), "");
  EXPECT_EQ(value("/ds:Signature/ds:SignatureValue"), "");
  EXPECT_EQ(value("/ds:Signature/ds:KeyInfo/ds:X509Data/ds:X509Certificate"), "");
}

// Filled in by a signer, the template fits the invoice schema where the signature stands.
TEST(SignatureTemplate, CompletedItValidatesInsideAnInvoice) {
  const std::string fixture = ReadAll(KELNFE_SOURCE_DIR "/tests/support/fixtures/nfe_minimal_valid.xml");
  // Both positions point at the start of their tags, which is why the splice below adds the length
  // of the closing tag to skip it.
  const size_t from = fixture.find("<Signature"), to = fixture.find("</Signature>");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  std::string signature = ReadAll(kResources + "Templates/signature_info.xml");
  signature = Replaced(signature, "%s", "#NFe35110412345678000195550010000000011123456786");
  // The filler only needs the right form, as a schema checks no cryptography. 172 and 88 are
  // multiples of four, so those runs of "A" are whole base64 without padding. The searched texts
  // are open and close pairs, so a self-closed element in the template would stay unfilled.
  signature = Replaced(signature, "<DigestValue></DigestValue>", "<DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</DigestValue>");
  signature = Replaced(signature, "<SignatureValue></SignatureValue>", "<SignatureValue>" + std::string(172, 'A') + "</SignatureValue>");
  signature = Replaced(signature, "<X509Certificate></X509Certificate>", "<X509Certificate>" + std::string(88, 'A') + "</X509Certificate>");
  const std::string invoice =
      fixture.substr(0, from) + signature + fixture.substr(to + std::string("</Signature>").size());

  xml::XmlSchema schema;
  ASSERT_TRUE(schema.Load(kResources + "Esquemas/vm40/nfe_v2.00.xsd")) << schema.Error();
  const auto errors = schema.Validate(invoice);
  // The streamed part is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// The tests' program directory is the build's, with the data laid out as the component reads it.
TEST(InstallationData, ProgramDirectoryHoldsTheLaidOutData) {
  const std::string home = rtl::ProgramDirectory();
  const std::string signature = ReadAll(kResources + "Templates/signature_info.xml");
  // One source template serves all these folders, and each copy must equal it byte for byte. A
  // copy edited by hand or left stale fails here.
  for (const std::string folder : {"Templates/vm40/SP/", "Templates/vm40/AN/", "Templates/vm30/RS/", "Templates/vm40/DPEC/"})
    EXPECT_EQ(ReadAll(home + folder + "signature_info.xml"), signature) << home << folder;
  EXPECT_TRUE(rtl::FileExists(home + "Esquemas/vm40/nfe_v2.00.xsd")) << home;
}

// Every command of a mapping names a schema of the folder, and every one is shipped and
// compiles (its includes resolve inside the folder): each manual and DPEC validate as installed.
TEST(SchemaMapping, EveryCommandNamesAShippedSchemaThatCompiles) {
  // Both manuals share this list of commands; the DPEC folder maps just two.
  const std::vector<std::string> nfe = {"STATUS",       "ENVIO",        "CONSULTARECIBO",
                                        "CANCELAMENTO", "INUTILIZACAO", "CONSULTANF",
                                        "CONSULTACADASTRO", "XMLDESTINATARIO"};
  const std::vector<std::pair<std::string, std::vector<std::string>>> folders = {
      {"Esquemas/vm40/", nfe}, {"Esquemas/vm30/", nfe}, {"Esquemas/vm40/DPEC/", {"ENVIO", "CONSULTANF"}}};
  for (const auto& [folder, commands] : folders) {
    rtl::IniFile mapping(kResources + folder + "Mapping.txt");
    for (const std::string& command : commands) {
      const std::string file = mapping.ReadString("ValidarXML", command);
      // Leaves the whole test at the first command without a schema name, since loading would then
      // be pointless. The two checks after it let the loop go on, so one run can report several
      // bad schemas.
      ASSERT_NE(file.find(".xsd"), std::string::npos) << folder << command;
      xml::XmlSchema schema;
      // Compiles the source tree's schema; the laid-out copy is only checked for existence.
      EXPECT_TRUE(schema.Load(kResources + folder + file)) << folder << command << ": " << schema.Error();
      EXPECT_TRUE(rtl::FileExists(rtl::ProgramDirectory() + folder + file)) << "laid out: " << folder << file;
    }
  }
  rtl::IniFile dpec(kResources + "Esquemas/vm40/DPEC/Mapping.txt");
  // The loop accepts any schema that compiles, so this pins the exact file for the DPEC
  // submission.
  EXPECT_EQ(dpec.ReadString("ValidarXML", "ENVIO"), "envDPEC_v1.01.xsd");
}

}  // namespace kel
