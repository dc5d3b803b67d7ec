// The signer and the XML extension: NF-e signed with store keys, checked by an independent
// verifier, the schema and the library's own verification; and what bad input gets.
#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>

#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "platform/xml/XPath.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlSchema.h"
#include "security/SecurityFixture.h"
#include "support/MessageOf.h"
#include "security/kelXMLExtension.h"

namespace kel::test {
namespace {

using ::testing::HasSubstr;

// Signs NF-e texts with keys from the software store and the token, and has the results judged by
// xmlsec1, the schema and VerificarAssinaturaXml, whose XPath look-ups use the prefixes declared
// here. TkelXMLExtension finds the certificate by name as the holder does, and AssinarXml then
// fills the signature template inside the caller's string. On failure it must raise and leave that
// string as it was. The last tests cover template loading, folder names and CleanXml, which need
// no store.
constexpr std::string_view kNs =
    "xmlns:na='http://www.w3.org/2000/09/xmldsig#' xmlns:nfe='http://www.portalfiscal.inf.br/nfe'";

class SignerTest : public SecurityTest {
 protected:
  // An extension holding the issuer's certificate of store 2.
  std::unique_ptr<TkelXMLExtension> Signer() {
    Install(Pki().Issuer);
    auto ext = std::make_unique<TkelXMLExtension>();
    ext->GetNomeCertificado().SetText(Pki().Issuer.Subject);
    // Verified here, so that an unusable certificate fails in the set-up and not in the middle of
    // a signing check.
    ext->VerificarCertificado();
    return ext;
  }
};

// The xmlsec1 program of the system, with the Id attribute of infNFe registered.
int VerifyWithXmlsec1(const TempDir& aDir, const std::string& aXml) {
  aDir.Write("signed.xml", aXml);
  // No DTD says which attribute is an ID, so without --id-attr the reference "#NFe..." would
  // resolve to nothing. The signer's certificate must also chain to the test root.
  const std::string cmd = "xmlsec1 --verify --enabled-reference-uris same-doc --id-attr:Id infNFe "
                          "--trusted-pem " + Pki().Root.CertFile + " " + aDir.File("signed.xml") +
                          " >" + aDir.File("xmlsec1.log") + " 2>&1";
  // Any failure gives a value other than 0, a missing xmlsec1 included. A test expecting a refusal
  // therefore has to see a good document accepted first.
  return std::system(cmd.c_str());
}

TEST_F(SignerTest, SignedInvoiceVerifiesElsewhereAndMatchesTheSchema) {
  auto signer = Signer();
  std::string xml = NFeWithTemplate();
  signer->AssinarXml(xml);

  TempDir dir;
  EXPECT_EQ(VerifyWithXmlsec1(dir, xml), 0) << dir.Read("xmlsec1.log");
  std::string tampered = xml;
  // Same length, one letter changed: "EMPRESA TESTE LTDA" becomes "EMPRESB TESTE LTDA", inside the
  // signed part.
  tampered.replace(tampered.find("EMPRESA TESTE LTDA"), 7, "EMPRESB");
  EXPECT_NE(VerifyWithXmlsec1(dir, tampered), 0);

  xml::XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(xml)) << doc.Error();
  const auto data = xml::SelectNodes(doc, "//na:KeyInfo/na:X509Data", kNs);
  // Exactly one: signing must not leave a second X509Data next to the template's.
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(xml::SelectSingleNode(data[0], "na:X509Certificate", kNs).Text(), signer->CertData());
  const std::string body = xml.substr(xml.find("<NFe"));
  // The first line break has to be the last character: "<NFe/>\n" has 7 characters and its break
  // is at index 6.
  EXPECT_EQ(body.find('\n'), body.size() - 1) << "a line break before the end";
  EXPECT_EQ(body.find("> "), std::string::npos);

  xml::XmlSchema schema;
  ASSERT_TRUE(schema.Load(KELNFE_SOURCE_DIR "/resources/Esquemas/vm40/nfe_v2.00.xsd")) << schema.Error();
  EXPECT_THAT(schema.Validate(xml), ::testing::IsEmpty());

  EXPECT_NO_THROW(VerificarAssinaturaXml(xml, kNs));
  EXPECT_THROW(VerificarAssinaturaXml(tampered, kNs), EkelNFeValidadeAssinatura);
}

// A document another tool signed with its indentation in place verifies as it was signed.
TEST_F(SignerTest, IndentedDocumentSignedElsewhereVerifies) {
  TempDir dir;
  std::string xml = NFeWithTemplate();
  // Puts a line break and four blanks before SignedInfo, as an indenting tool would.
  xml.replace(xml.find("<SignedInfo>"), 12, "\n    <SignedInfo>");
  dir.Write("in.xml", xml);
  const std::string cmd = "xmlsec1 --sign --privkey-pem " + Pki().Issuer.KeyFile + "," +
                          Pki().Issuer.CertFile + " --id-attr:Id infNFe --output " +
                          dir.File("out.xml") + " " + dir.File("in.xml") + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string signedXml = dir.Read("out.xml");
  // Makes sure the indentation outlived xmlsec1; without it the verification below would prove
  // nothing.
  ASSERT_NE(signedXml.find(">\n  "), std::string::npos);
  EXPECT_NO_THROW(VerificarAssinaturaXml(signedXml, kNs));
  std::string tampered = signedXml;
  // Eight characters are replaced: the seven of the tag and the first of its text, which turns
  // into a blank. The length stays the same, but the digest no longer matches.
  tampered.replace(tampered.find("<natOp>"), 8, "<natOp> ");
  EXPECT_THROW(VerificarAssinaturaXml(tampered, kNs), EkelNFeValidadeAssinatura);
}

TEST_F(SignerTest, SignsTheTemplateWithTheGivenId) {
  auto signer = Signer();
  const std::string base = NFeWithTemplate();
  std::string xml = base;
  xml.replace(xml.find("<Signature "), 11, "<Signature Id=\"ass1\" ");
  // The id selects the signature to fill. Without a signature carrying that Id, as in the
  // untouched template below, signing is refused.
  signer->AssinarXml(xml, "ass1");
  EXPECT_NO_THROW(VerificarAssinaturaXml(xml, kNs));

  std::string other = base;
  EXPECT_EQ(MessageOf<EkelSignatureException>([&] { signer->AssinarXml(other, "ass1"); }),
            "Failed to set the signature property");
  EXPECT_EQ(other, base);
}

TEST_F(SignerTest, BadInputLeavesTheCallersTextAsItWas) {
  auto signer = Signer();
  struct Case {
    const char* Name;
    std::string Xml;
    const char* Message;
  } cases[] = {
      {"malformed", "<NFe><infNFe>", "Could not load xml. The Xml could be invalid."},
      {"no template", "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\"/></NFe>",
       "Failed to set the signature property"},
      {"template in another namespace",
       "<NFe><infNFe Id=\"NFe1\"/><Signature xmlns=\"urn:other\"/></NFe>",
       "Failed to set the signature property"},
  };
  // The last row shows that a Signature element counts just in the right namespace, not by its
  // name alone.
  for (const auto& c : cases) {
    std::string xml = c.Xml;
    EXPECT_EQ(MessageOf<EkelSignatureException>([&] { signer->AssinarXml(xml); }), c.Message)
        << c.Name;
    EXPECT_EQ(xml, c.Xml) << c.Name;
  }

  // A reference that names no element: the engine's own reason, the text unchanged.
  std::string dangling = NFeWithTemplate();
  // Same length again, but no element carries an Id that starts with XXX.
  dangling.replace(dangling.find("URI=\"#NFe"), 9, "URI=\"#XXX");
  const std::string before = dangling;
  // The reason comes from the signing engine, so neither its text nor a narrower class is pinned
  // down.
  EXPECT_THROW(signer->AssinarXml(dangling), Exception);
  EXPECT_EQ(dangling, before);
}

TEST_F(SignerTest, AContainerNoProviderKnowsIsRefused) {
  TkelXMLExtension ext;
  TkelXmlSigner& signer = ext.XmlSigner();
  // The signer is set up by hand here, without the certificate look-up that would refuse earlier.
  // The provider is a known one, but nothing was installed under the key.
  signer.SetProviderName(std::string(certstore::kSoftwareProvider));
  signer.SetRSAKey("0000000000000000000000000000000000000000");
  std::string xml = NFeWithTemplate();
  const std::string before = xml;
  EXPECT_EQ(MessageOf<EkelSignatureException>([&] { signer.SignXML(xml); }),
            "Invalid key: 0000000000000000000000000000000000000000. Check your certified "
            "information.");
  signer.SetProviderName("Provedor Desconhecido");
  // An unknown provider may be noticed while looking for the key or while signing, so either
  // message will do.
  EXPECT_THAT(MessageOf<EkelSignatureException>([&] { signer.SignXML(xml); }),
              ::testing::AnyOf(HasSubstr("Invalid key"), HasSubstr("Erro ao assinar documento [ProviderName Provedor Desconhecido")));
  EXPECT_EQ(xml, before);
  // A store number that cannot be opened is refused on assignment, not at the next signature.
  EXPECT_EQ(MessageOf<EkelCertStoreException>([&] { signer.SetCurrentStore(7); }),
            "CertStore Open failed, 7");
}

TEST_F(SignerTest, SignFileRewritesTheFileSigned) {
  auto signer = Signer();
  TempDir dir;
  dir.Write("nfe.xml", NFeWithTemplate());
  // SignFile is called on the inner signer, so the certificate, key and provider found by the
  // extension are handed over here first.
  signer->XmlSigner().SetCertificateData(signer->CertData());
  signer->XmlSigner().SetRSAKey(signer->HashCertificado());
  signer->XmlSigner().SetProviderName(signer->ProviderName());
  signer->XmlSigner().SignFile(dir.File("nfe.xml"));
  const std::string written = dir.Read("nfe.xml");
  EXPECT_EQ(written.back(), '\n');
  EXPECT_NO_THROW(VerificarAssinaturaXml(written, kNs));
  EXPECT_EQ(MessageOf<EkelSignatureException>(
                [&] { signer->XmlSigner().SignFile(dir.File("none.xml")); }),
            "Cannot find the file: " + dir.File("none.xml") + ".");
}

TEST_F(SignerTest, TokenKeySignsAfterThePin) {
  const SoftToken& token = Token();
  TkelXMLExtension ext;
  ext.SetTipoCertificado(TCertificadoKind::ckSmartCard);
  // The kind and the PIN come before the name, since assigning the name opens the token and checks
  // the PIN.
  ext.SetPinCode(token.UserPin);
  ext.GetNomeCertificado().SetText(Pki().Issuer.Subject);
  ext.VerificarCertificado();
  std::string xml = NFeWithTemplate();
  ext.AssinarXml(xml);
  EXPECT_NO_THROW(VerificarAssinaturaXml(xml, kNs));
}

TEST(XmlExtensionTest, TemplatesAndDirectories) {
  TempDir dir;
  dir.Write("t.xml", "<a>Emissão às 10h: nº 1</a>");
  TkelXMLExtension ext;
  // Accented letters lose their accents and the ordinal sign becomes a plain letter: "nº 1" turns
  // into "no 1".
  EXPECT_EQ(ext.LoadTemplate(dir.File("t.xml")), "<a>Emissao as 10h: no 1</a>");
  EXPECT_EQ(MessageOf<EkelTemplateNotFoundException>([&] { ext.LoadTemplate(dir.File("x.xml")); }),
            "Arquivo de template não encontrado: " + dir.File("x.xml"));
  // A folder is no template; a rewritten template is read again.
  EXPECT_THROW(ext.LoadTemplate(dir.Path()), EkelTemplateNotFoundException);
  dir.Write("t.xml", "<a>outro texto</a>");
  EXPECT_EQ(ext.LoadTemplate(dir.File("t.xml")), "<a>outro texto</a>");
  // The separator added at the end follows the style of the path: a backslash here, a slash for
  // the folder below.
  ext.SetDiretorioTemplates("\\Templates");
  EXPECT_EQ(ext.DiretorioTemplatesField(), "\\Templates\\");
  ext.SetDiretorioTemplates(dir.Path() + "modelos");
  EXPECT_EQ(ext.DiretorioTemplatesField(), dir.Path() + "modelos/");
}

TEST(CleanXmlTest, LineBreaksGoAndOtherControlAndLatin1CharactersBecomeBlanks) {
  // Blanks replace characters, not bytes: the two bytes C3 A9 are one character, 233, and give one
  // blank, and the tab gives another, hence two before the 1. C5 91 is character 337 and stays.
  // LoadTemplate, in contrast, turns accented letters into plain ones.
  struct Case {
    const char* In;
    const char* Out;
  } cases[] = {
      {"<a>\r\n<b>x</b>\n</a>", "<a><b>x</b></a>"},
      {"caf\xC3\xA9\t1", "caf  1"},
      {"\x7F" "a", " a"},
      {"\xC5\x91", "\xC5\x91"},  // above 255: kept
  };
  for (const auto& c : cases) EXPECT_EQ(CleanXml(c.In), c.Out) << c.In;
}

}  // namespace
}  // namespace kel::test
