// Signing invoices (the count, the Id reference, the emission type under the second manual and
// the cleaning of the signed text), access keys and the conversion of text lots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "component/OperationsFixture.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "support/MessageOf.h"
#include "transport/TransportFixtures.h"

namespace kel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Feeds unsigned infNFe text to a loaded TkelNFe and inspects the string that AssinarNota returns,
// cutting it at its NFe tags so that each signature is verified without its neighbours. What
// varies between tests is the configuration given to Load: the manual version, or a template
// folder laid out under Root() so that the installed templates stay untouched. Where two manuals
// differ, one component per manual runs on the same input. Refusals are compared by exception type
// and whole message, so rewording a message breaks a test. The cleaning of signed text is also
// tested alone, on plain strings and without the fixture.
class Assinatura : public OperationsTest {};

TEST_F(Assinatura, EachInvoiceIsSignedOnItsOwnIdAndComesBackClean) {
  TkelNFe nfe;
  Load(nfe);
  // Accented letters and the ordinal sign leave before signing.
  std::string second = InfNFe(2);
  // 16 is the length of "PRODUTO DE TESTE". The replacement is spelled as UTF-8 bytes (º, ç, ã),
  // which must come back as the plain letters o, c and a.
  second.replace(second.find("PRODUTO DE TESTE"), 16, "PRODUTO N\xC2\xBA 2 A\xC3\xA7\xC3\xA3o");
  const std::string signed_ = nfe.AssinarNota(InfNFe(1) + second);
  ASSERT_EQ(nfe.XmlUtil().GetNumNotas(signed_), 2);
  // The search starts at 1 to step over the first note's own tag at position 0, so it stops at the
  // second note.
  const std::size_t split = signed_.find("<NFe", 1);
  ASSERT_NE(split, std::string::npos);
  const std::string one = signed_.substr(0, split), two = signed_.substr(split);
  for (const auto& [nota, key] : {std::pair{one, Key(1)}, std::pair{two, Key(2)}}) {
    EXPECT_THAT(nota, StartsWith("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + key));
    EXPECT_THAT(nota, HasSubstr("<Reference URI=\"#NFe" + key + "\">"));
    // Each note is verified as a document of its own: a signature that held only inside the joined
    // lot would fail here.
    EXPECT_NO_THROW(VerificarAssinaturaXml(nota, kDsigNs)) << nota;
    EXPECT_THAT(nota, Not(HasSubstr("\r\n")));
    EXPECT_THAT(TagValue("SignatureValue", nota), Not(HasSubstr("  ")));
    EXPECT_THAT(nota, Not(HasSubstr("<?xml")));
  }
  EXPECT_THAT(two, HasSubstr("<xProd>PRODUTO No 2 Acao</xProd>"));
}

// A lot's notes are signed with the templates as the call found them, each file looked at once
// for the lot; the component's next signing reads a template changed since.
TEST_F(Assinatura, TheNextSigningReadsATemplateChangedSince) {
  namespace fs = std::filesystem;
  const std::string pasta = Root() + "Templates/vm40/SP/";
  // The copy creates only the last folder of the path, so its parents have to exist beforehand.
  fs::create_directories(pasta);
  fs::copy(Installation() + "Templates/vm40/SP", pasta, fs::copy_options::recursive);
  TkelNFe nfe;
  Load(nfe, {{"DiretorioTemplates", Root() + "Templates/"}});
  const std::string antes = nfe.AssinarNota(InfNFe(1) + InfNFe(2));
  ASSERT_EQ(nfe.XmlUtil().GetNumNotas(antes), 2);
  EXPECT_THAT(antes, Not(HasSubstr("versao=\"teste\"")));
  // The odd versao value is only a marker: a note carrying it was built from this file and not
  // from the text read by the earlier signing. The two %s places must stay, as the template is
  // still filled in.
  FRoot.Write("Templates/vm40/SP/assinar_nota.xml",
              "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"teste\">%s%s</NFe>");
  const std::string depois = nfe.AssinarNota(InfNFe(1) + InfNFe(2));
  ASSERT_EQ(nfe.XmlUtil().GetNumNotas(depois), 2);
  const std::size_t segunda = depois.find("<NFe", 1);
  // Both halves are searched, because a stale template used for just one note of the lot would
  // otherwise go unnoticed.
  EXPECT_THAT(depois.substr(0, segunda), HasSubstr("versao=\"teste\""));
  EXPECT_THAT(depois.substr(segunda), HasSubstr("versao=\"teste\""));
  // With the file gone, a signing that still succeeded would be using text kept from an earlier
  // call. The message must give the full path, folder included.
  fs::remove(pasta + "signature_info.xml");
  EXPECT_EQ(MessageOf<EkelTemplateNotFoundException>([&] { nfe.AssinarNota(InfNFe(1)); }),
            "Arquivo de template não encontrado: " + pasta + "signature_info.xml");
}

TEST_F(Assinatura, FiftyInvoicesAtMostAndAtLeastOne) {
  TkelNFe nfe;
  Load(nfe);
  std::string fifty;
  // The notes are simply joined, with no enclosing element. Fifty is the last count accepted; the
  // same text plus one more note is refused as a whole.
  for (int i = 1; i <= 50; ++i) fifty += InfNFe(i);
  EXPECT_EQ(nfe.XmlUtil().GetNumNotas(nfe.AssinarNota(fifty)), 50);
  EXPECT_EQ(MessageOf<EkelNFeMaxSizeException>([&] { nfe.AssinarNota(fifty + InfNFe(51)); }),
            "O Lote não pode possuir mais de 50 notas.");
  // A well-formed lot without any infNFe is an error, not an empty result.
  EXPECT_EQ(MessageOf<EkelNFeException>([&] { nfe.AssinarNota("<enviNFe><idLote>1</idLote></enviNFe>"); }),
            "Não foi possível encontrar notas fiscais no arquivo");
}

// Invoices as other issuers write them: versao before Id, single quotes, a declaration and an
// enclosing nfeProc. Each is found, signed on its own Id and verifies.
TEST_F(Assinatura, InvoicesOfOtherIssuersAreFoundWhateverTheirAttributeOrder) {
  TkelNFe nfe;
  Load(nfe);
  const std::string idAttr = "Id=\"NFe" + Key(1) + "\"";
  std::string versaoFirst = InfNFe(1);
  // The 14 extra characters are the blank and versao="2.00" that follow the Id, so both attributes
  // are replaced together and come back in the opposite order.
  versaoFirst.replace(versaoFirst.find(idAttr), idAttr.size() + 14, "versao=\"2.00\" " + idAttr);
  ASSERT_NE(versaoFirst.find("<infNFe versao=\"2.00\" Id="), std::string::npos) << versaoFirst;
  std::string quoted = InfNFe(1);
  quoted.replace(quoted.find("Id=\"NFe"), 7, "Id='NFe");
  // Only the quote closing the Id changes. It is found as the one standing right before versao,
  // which works because InfNFe writes Id first.
  quoted.replace(quoted.find("\" versao"), 1, "'");
  const std::string declared = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nfeProc versao=\"2.00\">" +
                               versaoFirst + "</nfeProc>";
  for (const std::string& lot : {versaoFirst, quoted, declared, versaoFirst + InfNFe(2)}) {
    SCOPED_TRACE(lot.substr(0, 120));
    const std::string signed_ = nfe.AssinarNota(lot);
    EXPECT_EQ(nfe.XmlUtil().GetNumNotas(signed_), nfe.XmlUtil().GetNumNotas(lot));
    EXPECT_THAT(signed_, HasSubstr("<Reference URI=\"#NFe" + Key(1) + "\">"));
    // The cut ends after the first closing NFe tag (6 characters), since the last lot holds two
    // notes. Starting from 0 also requires the declaration and the nfeProc of the third lot to be
    // gone: an unclosed nfeProc would not parse.
    EXPECT_NO_THROW(VerificarAssinaturaXml(signed_.substr(0, signed_.find("</NFe>") + 6), kDsigNs))
        << signed_;
  }
  // The using-declaration makes the member callable from the test; no object is needed, as it is
  // called on the type.
  struct Referencia : TkelNFe {
    using TkelNFe::GetReferenciaId;
  };
  EXPECT_EQ(Referencia::GetReferenciaId(versaoFirst), "#NFe" + Key(1));
  EXPECT_EQ(MessageOf<EkelNFeException>([&] { Referencia::GetReferenciaId("<infNFe versao=\"2.00\">"); }),
            "Campo Id não encontrado para nota fiscal");
}

TEST_F(Assinatura, TheEmissionTypeMustAgreeWithTheContingencyFieldsUnderTheSecondManual) {
  const std::string dh = "<dhCont>2011-04-15T10:00:00</dhCont>";
  const auto just = [](const std::string& aText) { return "<xJust>" + aText + "</xJust>"; };
  // Extra goes into the invoice as it stands. The two type 3 cases sit on either side of the
  // minimum length: "Falha de rede!" has 14 characters and is refused, while a second exclamation
  // mark makes 15 and is signed. Type 1 is refused as soon as dhCont is present, even without
  // xJust.
  struct Case {
    std::string Tipo, Extra, Message;  // "" when signed
  } const cases[] = {
      {"1", "", ""},
      {"1", dh, "556 - Rejeição: Justificativa de entrada em contingência não deve ser informada "
                "para tipo de emissão normal"},
      {"6", "", "Tipo de Emissão 6 é válido. Utilize (1,2,3,4 ou 5)"},
      {"2", "", "557 - Rejeição: A Justificativa de entrada em contingência deve ser informada"},
      {"3", dh + just("Falha de rede!"),
       "A justificativa para entrada em contingência deve ter no mínimo 15 dígitos."},
      {"3", dh + just("Falha de rede!!"), ""},
      {"5", dh + just("Servidor fora do ar"), ""},
  };
  TkelNFe second, first;
  Load(second);
  Load(first, {{"VersaoManual", "3.0"}, {"ValidarEsquema", "0"}});
  for (const auto& c : cases) {
    const std::string nota = InfNFe(1, c.Tipo, c.Extra);
    if (c.Message.empty())
      EXPECT_NO_THROW(second.AssinarNota(nota)) << c.Tipo << c.Extra;
    else
      EXPECT_EQ(MessageOf<EkelNFeException>([&] { second.AssinarNota(nota); }), c.Message);
    // The first manual signs whatever the type says.
    EXPECT_NO_THROW(first.AssinarNota(nota)) << c.Tipo << c.Extra;
  }
}

TEST(LimparXmlAssinado, DropsDoubledBlanksInTheSignatureTheBareDeclarationAndLineBreaks) {
  // Blanks are dropped in pairs, not squeezed into one: of the three in "cd   ef" one pair goes
  // and one blank stays. Text elsewhere that matches the signature's value is replaced by the
  // cleaned value, letter case included, so "X  Y" becomes "xy". Line breaks go only as the pair
  // \r\n.
  struct Case {
    std::string In, Out;
  } const cases[] = {
      {"<?xml version=\"1.0\"?>\r\n<a><SignatureValue>ab  cd   ef</SignatureValue>\r\n"
       "<KeyInfo><X509Certificate>MII  x</X509Certificate></KeyInfo></a>",
       "<a><SignatureValue>abcd ef</SignatureValue><KeyInfo><X509Certificate>MIIx</X509Certificate>"
       "</KeyInfo></a>"},
      // Only the bare declaration goes; one with an encoding stays.
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
      // The same text elsewhere in the document (any letter case) is cleaned too.
      {"<a><SignatureValue>x  y</SignatureValue><b>X  Y</b></a>",
       "<a><SignatureValue>xy</SignatureValue><b>xy</b></a>"},
      {"<a>single blanks stay\nand bare line feeds</a>", "<a>single blanks stay\nand bare line feeds</a>"},
      // Each of the three alone is still cleaned.
      {"<?xml version=\"1.0\"?><a>x</a>", "<a>x</a>"},
      {"<a>x\r\ny</a>", "<a>xy</a>"},
      {"<a><KeyInfo>k  k</KeyInfo></a>", "<a><KeyInfo>kk</KeyInfo></a>"},
  };
  for (const auto& c : cases) {
    // The cleaning works in place, so it gets a copy of the constant case.
    std::string xml = c.In;
    TkelCustomNFe::LimparXmlAssinado(xml);
    EXPECT_EQ(xml, c.Out);
  }
}

TEST_F(Assinatura, AccessKeysFollowTheManualsLayout) {
  TkelNFe second, first;
  Load(second);
  Load(first, {{"VersaoManual", "3.0"}});
  const std::string key = second.CalculaChaveNFe("2011-04-15", "35", "12345678000195", "55", "1",
                                                 "1", "12345678", "3");
  // The two functions take their arguments in different orders: here the model, series and number
  // come before cNF and the emission type, while GerarChaveNFe2 wants cNF and the type first and
  // the model last.
  EXPECT_EQ(key, GerarChaveNFe2("2011-04-15", "35", "12345678000195", "12345678", "3", "1", "1", "55"));
  // State (2), year and month (4), CNPJ (14), model (2), series (3) and number (9) fill the first
  // 34 digits, so the emission type is at index 34.
  EXPECT_EQ(key.substr(34, 1), "3");
  // The first layout has no emission type.
  const std::string old = first.CalculaChaveNFe("2011-04-15", "35", "12345678000195", "55", "1",
                                                "1", "12345678", "3");
  // Types 3 and 1 give the same key, which shows that the argument is ignored under this manual.
  EXPECT_EQ(old, first.CalculaChaveNFe("2011-04-15", "35", "12345678000195", "55", "1", "1",
                                       "12345678", "1"));
  // Both layouts are 44 digits long, so length alone does not tell them apart.
  EXPECT_EQ(old.size(), 44u);
  EXPECT_NE(old, key);
}

TEST_F(Assinatura, ConversionTakesTheLotVersionFromTheLotTemplate) {
  TkelNFe nfe;
  Load(nfe);
  const std::string txt = std::string(KELNFE_SOURCE_DIR) + "/tests/support/fixtures/txt_real_2.00.txt";
  const std::string lote = nfe.ConverterLoteParaXml(txt, TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_006j);
  EXPECT_EQ(nfe.XmlUtil().GetNumNotas(lote), 1);
  EXPECT_THAT(lote, HasSubstr("versao=\"2.00\""));

  // A lot template without the attribute.
  const std::string templates = Root() + "tpl/";
  LayOutTemplates(FRoot, "vm40", "SP");
  // The rename has to come before the copy and the write below: it needs a target that is absent
  // or empty, and the copy needs the vm40 folder it brings along.
  std::filesystem::rename(Root() + "Templates", templates);
  std::filesystem::copy(Installation() + "Templates/vm40/Conversor", templates + "vm40/Conversor");
  FRoot.Write("tpl/vm40/SP/pedido_enviarnota.xml", "<enviNFe><idLote>%s</idLote>%s%s</enviNFe>");
  TkelNFe bare;
  Load(bare, {{"DiretorioTemplates", templates}});
  // The text file is the one converted above without error, so the failure can come only from the
  // changed templates.
  EXPECT_EQ(MessageOf<EkelNFeException>([&] {
              bare.ConverterLoteParaXml(txt, TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_006j);
            }),
            "Não foi encontrado o atributo \"versao\" no template: pedido_enviarnota.xml");
  EXPECT_EQ(MessageOf<EkelNFeException>([&] { bare.GerarNotasAleatorias(1, "12345678000195"); }),
            "Este método está obsoleto.");
}

}  // namespace
}  // namespace kel::test
