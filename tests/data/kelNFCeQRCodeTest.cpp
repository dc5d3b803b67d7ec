// The consumer invoice's QR code: the worked examples of version 2 (online and offline) to the
// character, version 3's strings and its offline text, the CSC id, the fields taken from a
// note and the shipped table of addresses per state.
#include "data/kelNFCeQRCode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "foundation/kelException.h"
#include "platform/rtl/IniFile.h"
#include "support/MessageOf.h"

namespace kel {
namespace {

using test::MessageOf;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kCSC = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string kSPHom = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode";
const char* kEnderecos = KELNFE_SOURCE_DIR "/resources/nfceEnderecos.ini";

// The schema's patterns of qrCode for versions 2 and 3 (leiauteNFe_v4.00.xsd).
const std::regex kV2Online(
    R"(((HTTPS?|https?)://.*\?p=([0-9]{6}[0-9A-Z]{12}[0-9]{16}(1|3|4)[0-9]{9})\|[2]\|[1-2]\|(0|[1-9]{1}([0-9]{1,5})?)\|[A-Fa-f0-9]{40}))");
// The patterns tell the kinds apart by the 35th character of the key: 6 + 12 + 16 characters come
// before it, and 9 there means issued offline, while the online patterns take 1, 3 or 4. Offline
// adds the day, the total and 56 hex digits of digest ahead of the CSC id and the hash.
const std::regex kV2Offline(
    R"(((HTTPS?|https?)://.*\?p=([0-9]{6}[0-9A-Z]{12}[0-9]{16}9[0-9]{9})\|[2]\|[1-2]\|([0]{1}[1-9]{1}|[1-2]{1}[0-9]{1}|[3]{1}[0-1]{1})\|(0|0\.[0-9]{2}|[1-9]{1}[0-9]{0,12}(\.[0-9]{2})?)\|[A-Fa-f0-9]{56}\|(0|[1-9]{1}([0-9]{1,5})?)\|[A-Fa-f0-9]{40}))");
// Version 3 online ends at the environment, with neither CSC id nor hash.
const std::regex kV3Online(
    R"(((HTTPS?|https?)://.*\?p=([0-9]{6}[0-9A-Z]{12}[0-9]{16}(1|3|4)[0-9]{9})\|[3]\|[1-2]))");
// The recipient's kind and document may be empty but their bars stay, so the signature remains the
// last of eight parts.
const std::regex kV3Offline(
    R"(((HTTPS?|https?)://.*\?p=([0-9]{6}[0-9A-Z]{12}[0-9]{16}(9)[0-9]{9})\|[3]\|[1-2]\|([0]{1}[1-9]{1}|[1-2]{1}[0-9]{1}|[3]{1}[0-1]{1})\|(0|0\.[0-9]{2}|[1-9]{1}[0-9]{0,12}(\.[0-9]{2})?)\|((1|2|3)?)\|(([0-9]{3,14})?)\|([a-zA-Z0-9+/]+[=]{0,2})))");

// The environment is fixed at 2, which is the 2 after the version in the expected strings. The
// recipient's fields stay empty until a test sets them.
TNFCeNota Nota(const std::string& aChave, const std::string& aDhEmi = "2026-07-05T10:00:00-03:00",
               const std::string& aVNF = "150.00") {
  TNFCeNota n;
  n.Chave = aChave;
  n.TpAmb = "2";
  n.DhEmi = aDhEmi;
  n.VNF = aVNF;
  return n;
}

TEST(NFCeQRCode, VersionTwoReproducesTheWorkedExamples) {
  // The parts after the key are version 2, environment 2, the CSC id 000001 written as 1, and a
  // hash of 40 hex digits. The digest argument may be empty because the key has 1 as its emission
  // type.
  const std::string online = TkelNFCeQRCode::VersaoDois(
      Nota("35260711222333000181650010000001231000045675"), kSPHom, "000001", kCSC, "");
  EXPECT_EQ(online, kSPHom +
                        "?p=35260711222333000181650010000001231000045675|2|2|1|"
                        "793CD2C18D1D4A82A66B54FED3163ED01B94B0D0");
  EXPECT_TRUE(std::regex_match(online, kV2Online));

  // The digest is written as the hex codes of its Base64 characters and is not decoded first:
  // "m9Zr" becomes 6d395a72, and the 28 characters give 56 digits. The day 05 comes from dhEmi.
  const std::string offline =
      TkelNFCeQRCode::VersaoDois(Nota("35260711222333000181650010000001249000045686"), kSPHom,
                                 "000001", kCSC, "m9ZrQTKMxv7A1Blnf/nmNGVX+N8=");
  EXPECT_EQ(offline, kSPHom +
                         "?p=35260711222333000181650010000001249000045686|2|2|05|150.00|"
                         "6d395a7251544b4d7876374131426c6e662f6e6d4e4756582b4e383d|1|"
                         "44E402DC4542912215B0E62197A8A210D8BCD39E");
  EXPECT_TRUE(std::regex_match(offline, kV2Offline));
  // The CSC is hashed, never written.
  EXPECT_THAT(online + offline, Not(HasSubstr(kCSC)));
}

TEST(NFCeQRCode, VersionTwoRefusesAMissingCSCAndAnOfflineNoteWithoutDigest) {
  // An id without a CSC and a CSC without an id fail alike, with one message naming both settings.
  const TNFCeNota online = Nota("35260711222333000181650010000001231000045675");
  for (const auto& [id, csc] : {std::pair{"1", ""}, std::pair{"", "SEGREDO"}})
    EXPECT_EQ(MessageOf<EkelNFeConfigException>(
                  [&] { TkelNFCeQRCode::VersaoDois(online, kSPHom, id, csc, ""); }),
              "O QR Code versão 2 da NFC-e precisa do CSC e do seu identificador: configure CSC "
              "e IdCSC na seção [NFE].");
  // The same empty digest that an online note may have is refused once the key says offline.
  EXPECT_THAT(MessageOf<EkelNFeCheckParams>([&] {
                TkelNFCeQRCode::VersaoDois(Nota("35260711222333000181650010000001249000045686"),
                                           kSPHom, "1", kCSC, "");
              }),
              HasSubstr("sem o DigestValue"));
}

TEST(NFCeQRCode, TheCSCIdIsWrittenWithoutLeadingZerosAndMustBeANumber) {
  // Six zeros must leave one 0 and not an empty text, since the pattern accepts 0 or a number that
  // does not start with zero.
  for (const auto& [dado, esperado] : {std::pair{"000001", "1"},
                                       {"1", "1"},
                                       {"000000", "0"},
                                       {"123456", "123456"},
                                       {"010203", "10203"}})
    EXPECT_EQ(TkelNFCeQRCode::IdCSC(dado), esperado) << dado;
  // The text is not trimmed and takes no sign or decimal point, and seven digits are one too many.
  for (const char* errado : {"", "1a", "1234567", " 1", "-1", "1.0"})
    EXPECT_EQ(MessageOf<EkelNFeConfigException>([&] { TkelNFCeQRCode::IdCSC(errado); }),
              "O identificador do CSC (IdCSC) configurado não é um número de até 6 dígitos.")
        << errado;
}

TEST(NFCeQRCode, VersionThreeOnlineAndOffline) {
  // Counts the calls to the signer: an online code must be produced without asking for a
  // signature, as the certificate is not needed for it.
  int assinaturas = 0;
  const auto assinar = [&](const std::string& aTexto) {
    ++assinaturas;
    return "ASSINADO(" + aTexto + ")";
  };
  const std::string online = TkelNFCeQRCode::VersaoTres(
      Nota("35260711222333000181650010000001231000045675"), kSPHom, assinar);
  EXPECT_EQ(online, kSPHom + "?p=35260711222333000181650010000001231000045675|3|2");
  EXPECT_TRUE(std::regex_match(online, kV3Online));
  EXPECT_EQ(assinaturas, 0);

  // Offline: the day of dhEmi as written (not its UTC day), the total, the recipient's kind
  // and document, then the signature of exactly that text.
  struct Caso {
    const char* TpIdDest;
    const char* CDest;
    const char* Texto;
  };
  const Caso casos[] = {
      {"", "", "35260711222333000181650010000001249000045686|3|2|31|0.50||"},
      {"1", "11222333000181",
       "35260711222333000181650010000001249000045686|3|2|31|0.50|1|11222333000181"},
      {"2", "52998224725",
       "35260711222333000181650010000001249000045686|3|2|31|0.50|2|52998224725"},
      {"3", "", "35260711222333000181650010000001249000045686|3|2|31|0.50|3|"},
  };
  for (const Caso& c : casos) {
    // At 23:30 with offset -03:00 it is already 1 August in UTC, so the expected 31 proves that
    // the day is taken from the text without conversion.
    TNFCeNota n =
        Nota("35260711222333000181650010000001249000045686", "2026-07-31T23:30:00-03:00", "0.50");
    n.TpIdDest = c.TpIdDest;
    n.CDest = c.CDest;
    EXPECT_EQ(TkelNFCeQRCode::TextoAssinadoV3(n), c.Texto);
    // With no recipient the text ends in two bars and the signature adds a third, so the parts
    // keep their places.
    EXPECT_EQ(TkelNFCeQRCode::VersaoTres(n, kSPHom, assinar),
              kSPHom + "?p=" + c.Texto + "|ASSINADO(" + c.Texto + ")");
    // The marker's parentheses do not fit the schema's pattern, so the code is built again with a
    // Base64 signature before it is matched.
    const std::string base64 = TkelNFCeQRCode::VersaoTres(
        n, kSPHom, [](const std::string&) { return std::string("q83vEjRWeJA="); });
    EXPECT_TRUE(std::regex_match(base64, kV3Offline)) << base64;
  }
  // A date that does not have the expected form is refused with the field's name, instead of a
  // wrong day being cut out of it.
  EXPECT_THAT(MessageOf<EkelNFeCheckParams>([&] {
                TkelNFCeQRCode::VersaoTres(
                    Nota("35260711222333000181650010000001249000045686", "05/07/2026"), kSPHom,
                    assinar);
              }),
              HasSubstr("dhEmi"));
}

TEST(NFCeQRCode, TheFieldsAreReadFromTheNote) {
  // The issuer's CNPJ comes before the recipient, so a search for the first CNPJ would give the
  // wrong document, and a note without dest must leave both recipient fields empty.
  const std::string ide =
      "<infNFe Id=\"NFe35260711222333000181650010000001249000045686\" versao=\"4.00\"><ide>"
      "<dhEmi>2026-07-05T10:00:00-03:00</dhEmi><tpAmb>2</tpAmb></ide><emit><CNPJ>11222333000181"
      "</CNPJ></emit>";
  // The note has two vNF. The one in ICMSTot, 150.00, must be taken and the 1.00 of IBSCBSTot
  // ignored, so the path matters and not just the name.
  const std::string total =
      "<total><ICMSTot><vProd>9.00</vProd><vNF>150.00</vNF></ICMSTot>"
      "<IBSCBSTot><vNF>1.00</vNF></IBSCBSTot></total></infNFe>";
  struct Caso {
    std::string Dest, TpIdDest, CDest;
  };
  // A foreign recipient gives kind 3 and no document, even when the identifier has a value. An
  // empty idEstrangeiro counts as present, which differs from having no dest.
  const Caso casos[] = {
      {"", "", ""},
      {"<dest><CNPJ>99888777000155</CNPJ><xNome>X</xNome></dest>", "1", "99888777000155"},
      {"<dest><CPF>52998224725</CPF></dest>", "2", "52998224725"},
      {"<dest><idEstrangeiro>AB123</idEstrangeiro></dest>", "3", ""},
      {"<dest><idEstrangeiro/></dest>", "3", ""},
  };
  for (const Caso& c : casos) {
    const TNFCeNota n = TNFCeNota::Of(ide + c.Dest + total);
    // The key is the Id without its NFe prefix, and Offline answers from the 9 in that key.
    EXPECT_EQ(n.Chave, "35260711222333000181650010000001249000045686");
    EXPECT_EQ(n.TpAmb, "2");
    EXPECT_EQ(n.DhEmi, "2026-07-05T10:00:00-03:00");
    EXPECT_EQ(n.VNF, "150.00");
    EXPECT_TRUE(n.Offline());
    EXPECT_EQ(n.TpIdDest, c.TpIdDest) << c.Dest;
    EXPECT_EQ(n.CDest, c.CDest) << c.Dest;
  }
  // The note ends right after the issuer, and the error gives the path of the missing total.
  EXPECT_THAT(MessageOf<EkelNFeCheckParams>([&] { TNFCeNota::Of(ide + "</infNFe>"); }),
              HasSubstr("total/ICMSTot/vNF"));
}

// Every state of the table in both environments: an http(s) QR-code base, a urlChave of the
// schema's 21 to 85 characters, version 3; a state the file lacks is named in the error.
TEST(NFCeQRCode, TheShippedTableHoldsEveryStateInBothEnvironments) {
  // The 26 states and the Federal District, 27 codes in two environments, hence 54 lookups.
  const char* ufs[] = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO",
                       "MA", "MG", "MS", "MT", "PA", "PB", "PE", "PI", "PR",
                       "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};
  for (const char* uf : ufs)
    for (const char* tpAmb : {"1", "2"}) {
      SCOPED_TRACE(std::string(uf) + " " + tpAmb);
      const TNFCeEndereco e = TkelNFCeQRCode::Endereco(kEnderecos, uf, tpAmb);
      // The address may contain no question mark, bar or space, because the code appends ?p= and
      // parts separated by bars to it.
      EXPECT_TRUE(std::regex_match(e.QRCode, std::regex("https?://[^ ?|]+"))) << e.QRCode;
      EXPECT_GE(e.UrlChave.size(), 21u);
      EXPECT_LE(e.UrlChave.size(), 85u);
      EXPECT_EQ(e.Versao, 3);
    }
  const TNFCeEndereco sp = TkelNFCeQRCode::Endereco(kEnderecos, "SP", "2");
  EXPECT_EQ(sp.QRCode, kSPHom);
  EXPECT_EQ(sp.UrlChave, "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica");
  const TNFCeEndereco ba = TkelNFCeQRCode::Endereco(kEnderecos, "BA", "1");
  EXPECT_EQ(ba.QRCode, "http://nfe.sefaz.ba.gov.br/servicos/nfce/qrcode.aspx");
  EXPECT_EQ(ba.UrlChave, "http://www.sefaz.ba.gov.br/nfce/consulta");
  // First shows that the file has no entry for XX, so the error below comes from a missing state
  // and not from a bad value.
  EXPECT_EQ(rtl::IniFile(kEnderecos).ReadString("XX", "QRCodeHom", "none"), "none");
  EXPECT_THAT(
      MessageOf<EkelNFeConfigException>([&] { TkelNFCeQRCode::Endereco(kEnderecos, "XX", "2"); }),
      HasSubstr("da UF XX em homologação"));
}

TEST(NFCeQRCode, TheSupplementIsTheSchemaElementWithItsTextEscaped) {
  // The bars of the code need no escaping and stay as they are. In the urlChave the & and the
  // angle brackets must be escaped, or the element would not parse.
  EXPECT_EQ(TkelNFCeQRCode::InfNFeSupl("http://a/q?p=1|3|2", "www.a.gov.br/nfce?a=1&b=<2>"),
            "<infNFeSupl><qrCode>http://a/q?p=1|3|2</qrCode><urlChave>www.a.gov.br/nfce?a=1&amp;"
            "b=&lt;2&gt;</urlChave></infNFeSupl>");
}

}  // namespace
}  // namespace kel
