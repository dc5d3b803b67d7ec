// The consumer invoice (model 65) under manual 7.0: signing puts infNFeSupl with the QR code
// of the state's version and environment before the signature, the signed note validates
// against nfe_v4.00.xsd and its signature still verifies; the offline QR code of version 3
// carries a signature that verifies with the issuer's certificate; the CSC keys stay out of
// messages, logs and warnings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <regex>

#include "component/OperationsFixture.h"
#include "component/OperationsNotes.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelUtils.h"
#include "platform/certstore/TextSignature.h"
#include "platform/rtl/Files.h"
#include "platform/xml/XmlSchema.h"
#include "support/MessageOf.h"
#include "support/TestPki.h"

namespace kel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kCSC = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string NFCe(const std::string& aTpEmis, const std::string& aDest = kNFCeDestinatarioCPF) {
  return OperationsNFCe(aTpEmis, aDest);
}

class NFCe70 : public OperationsTest {
 protected:
  void Load70(TkelNFe& aNfe, std::map<std::string, std::string> aKeys = {}) {
    aKeys["VersaoManual"] = "7.0";
    aKeys.try_emplace("ArquivoEnderecosNFCe", Installation() + "nfceEnderecos.ini");
    Load(aNfe, aKeys);
  }
  // The signed note's qrCode and urlChave; a note failing the schema or its signature fails.
  std::pair<std::string, std::string> Supplement(TkelNFe& aNfe, const std::string& aAssinada) {
    EXPECT_NO_THROW(VerificarAssinaturaXml(aAssinada, kDsigNs));
    EXPECT_NO_THROW(aNfe.ValidarXmlEnvio(aAssinada, "NFE")) << aNfe.GetErrosValidador().Text();
    // infNFeSupl stands between infNFe and the signature, as the schema orders them.
    const std::size_t supl = aAssinada.find("</infNFe><infNFeSupl><qrCode>");
    EXPECT_NE(supl, std::string::npos);
    EXPECT_NE(aAssinada.find("</urlChave></infNFeSupl><Signature", supl), std::string::npos);
    return {TagValue("qrCode", aAssinada), TagValue("urlChave", aAssinada)};
  }
};

TEST_F(NFCe70, VersionThreeIsTheDefaultOnlineAndModel55GetsNoSupplement) {
  TkelNFe nfe;
  Load70(nfe);
  const std::string nota = NFCe("1");
  const std::string chave = ChaveDoLote(nota);
  const std::string assinada = nfe.AssinarNota(nota);
  EXPECT_THAT(assinada, StartsWith("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + nota +
                                   "<infNFeSupl>"));
  const auto [qrCode, urlChave] = Supplement(nfe, assinada);
  EXPECT_EQ(qrCode, "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + chave + "|3|2");
  EXPECT_EQ(urlChave, "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica");

  // The same note without a recipient, and in production.
  TkelNFe producao;
  Load70(producao,
         {{"Ambiente", "1"}, {"ArquivoServidoresProd", Root() + "prog/nfeServidoresHom.ini"}});
  std::string semDestinatario = NFCe("1", "");
  semDestinatario.replace(semDestinatario.find("<tpAmb>2</tpAmb>"), 16, "<tpAmb>1</tpAmb>");
  const auto [qrProd, urlProd] = Supplement(producao, producao.AssinarNota(semDestinatario));
  EXPECT_EQ(qrProd, "https://www.nfce.fazenda.sp.gov.br/qrcode?p=" + chave + "|3|1");
  EXPECT_EQ(urlProd, "https://www.nfce.fazenda.sp.gov.br/NFCeConsultaPublica");

  EXPECT_THAT(nfe.AssinarNota(FixtureText("infNFe_4.00_cnpj_alfanumerico.xml")),
              Not(HasSubstr("infNFeSupl")));
  // Under manual 4.0 a model 65 note is signed as it always was.
  TkelNFe quatro;
  Load(quatro);
  EXPECT_THAT(quatro.AssinarNota(nota), Not(HasSubstr("infNFeSupl")));
}

// Offline, version 3 signs "key|3|tpAmb|day|vNF|tp_idDest|cDest" with the issuer's key:
// the Base64 after the last separator verifies with the issuer's certificate over exactly the
// text before it, and over nothing else.
TEST_F(NFCe70, VersionThreeOfflineCarriesASignatureThatVerifiesWithTheIssuersCertificate) {
  TkelNFe nfe;
  Load70(nfe);
  certstore::Store store;
  store.Open(2, "MY", certstore::omReadOnly);
  ASSERT_EQ(store.Count(), 1);
  const certstore::Certificate emitente = store.Item(1);
  const std::pair<std::string, std::string> casos[] = {
      {"<dest><CPF>52998224725</CPF><indIEDest>9</indIEDest></dest>", "|2|52998224725|"},
      {"<dest><CNPJ>11222333000181</CNPJ><indIEDest>9</indIEDest></dest>", "|1|11222333000181|"},
      {"", "|||"},
  };
  for (const auto& [dest, parte] : casos) {
    SCOPED_TRACE(dest);
    const std::string nota = NFCe("9", dest);
    const std::string chave = ChaveDoLote(nota);
    const auto [qrCode, urlChave] = Supplement(nfe, nfe.AssinarNota(nota));
    const std::string inicio = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + chave +
                               "|3|2|01|100.00" + parte;
    ASSERT_THAT(qrCode, StartsWith(inicio));
    const std::string texto =
        qrCode.substr(qrCode.find("?p=") + 3, inicio.size() - 1 - qrCode.find("?p=") - 3);
    const std::string assinatura = qrCode.substr(inicio.size());
    EXPECT_TRUE(certstore::VerifyText(emitente, texto, assinatura, certstore::TextDigest::Sha1));
    EXPECT_FALSE(
        certstore::VerifyText(emitente, texto + "0", assinatura, certstore::TextDigest::Sha1));
  }
}

// Version 2 by the configuration: online the hash of the published fields and the CSC;
// offline the hex of the signed note's own DigestValue goes into the hashed text.
TEST_F(NFCe70, VersionTwoBySettingOnlineAndOfflineWithTheNotesDigest) {
  TkelNFe nfe;
  Load70(nfe, {{"VersaoQRCode", "2"}, {"CSC", kCSC}, {"IdCSC", "000001"}});
  const std::string online = NFCe("1");
  const auto [qrOnline, urlOnline] = Supplement(nfe, nfe.AssinarNota(online));
  const std::string p = ChaveDoLote(online) + "|2|2|1";
  EXPECT_EQ(qrOnline, "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + p + "|" +
                          certstore::Sha1Hex(p + kCSC));

  const std::string offline = NFCe("9");
  const std::string assinada = nfe.AssinarNota(offline);
  const auto [qrOffline, urlOffline] = Supplement(nfe, assinada);
  std::string hex;
  for (unsigned char c : TagValue("DigestValue", assinada)) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  ASSERT_EQ(hex.size(), 56u);
  const std::string q = ChaveDoLote(offline) + "|2|2|01|100.00|" + hex + "|1";
  EXPECT_EQ(qrOffline, "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + q + "|" +
                           certstore::Sha1Hex(q + kCSC));
  EXPECT_THAT(assinada, Not(HasSubstr(kCSC)));
}

// The state's row of the table by the configured state: a state of each group (its own
// authority, SVRS) and environment.
TEST_F(NFCe70, TheAddressesAreTheConfiguredStatesAndEnvironments) {
  const struct {
    const char* UF;
    const char* QRCode;
    const char* UrlChave;
  } casos[] = {
      {"MG", "https://portalsped.fazenda.mg.gov.br/portalnfce/sistema/qrcode.xhtml",
       "https://hportalsped.fazenda.mg.gov.br/portalnfce"},
      {"BA", "http://hnfe.sefaz.ba.gov.br/servicos/nfce/qrcode.aspx",
       "http://hinternet.sefaz.ba.gov.br/nfce/consulta"},
      {"AM", "https://sistemas.sefaz.am.gov.br/nfceweb-hom/consultarNFCe.jsp",
       "www.sefaz.am.gov.br/nfce/consulta"},
      {"RS", "https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx", "www.sefaz.rs.gov.br/nfce/consulta"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.UF);
    TkelNFe nfe;
    Load70(nfe, {{"UF", c.UF}});
    const std::string nota = NFCe("1");
    const auto [qrCode, urlChave] = Supplement(nfe, nfe.AssinarNota(nota));
    EXPECT_EQ(qrCode, std::string(c.QRCode) + "?p=" + ChaveDoLote(nota) + "|3|2");
    EXPECT_EQ(urlChave, c.UrlChave);
  }
}

// What cannot make a QR code is a clear error, before any signed note is returned; the CSC
// and its id are in no message, in the exception log or in a warning of the load.
TEST_F(NFCe70, BadSettingsAreClearAndTheCSCKeysStaySecret) {
  const std::string segredo = "SEGREDO-DO-CONTRIBUINTE-123";
  const std::string log = NFeExceptionLogFile();
  struct Caso {
    std::map<std::string, std::string> Chaves;
    std::string Mensagem;
  };
  const Caso casos[] = {
      {{{"VersaoQRCode", "2"}, {"IdCSC", "000001"}},
       "O QR Code versão 2 da NFC-e precisa do CSC e do seu identificador: configure CSC e IdCSC "
       "na seção [NFE]."},
      {{{"VersaoQRCode", "2"}, {"CSC", segredo}, {"IdCSC", "12X" + segredo}},
       "O identificador do CSC (IdCSC) configurado não é um número de até 6 dígitos."},
      {{{"VersaoQRCode", "7"}, {"CSC", segredo}},
       "Versão do QR Code da NFC-e inválida: 7 (informe 2 ou 3 em VersaoQRCode)."},
      {{{"ArquivoEnderecosNFCe", "/nao/existe/nfceEnderecos.ini"}, {"CSC", segredo}},
       "Arquivo de endereços da NFC-e não encontrado: /nao/existe/nfceEnderecos.ini"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.Mensagem);
    TkelNFe nfe;
    Load70(nfe, c.Chaves);
    EXPECT_EQ(MessageOf<EkelNFeConfigException>([&] { nfe.AssinarNota(NFCe("1")); }), c.Mensagem);
  }
  // A CSC id given twice and a version that is no number are warned of without the secrets.
  FRoot.Write("prog/nfeConfig.ini", "[NFE]\r\nVersaoManual=7.0\r\nCSC=" + segredo +
                                        "\r\nCSC=" + segredo + "\r\nIdCSC=1" + segredo +
                                        "\r\nIdCSC=2" + segredo + "\r\nVersaoQRCode=tres\r\n");
  TkelNFe avisos;
  avisos.LoadConfig(Root() + "prog/nfeConfig.ini");
  EXPECT_EQ(avisos.NFCeSettings().CSC, segredo);
  EXPECT_EQ(avisos.NFCeSettings().VersaoQRCode, 0);
  const std::string texto = ReadTextFile(log);
  EXPECT_THAT(texto, HasSubstr("VersaoQRCode"));
  EXPECT_THAT(texto, HasSubstr("IdCSC"));
  EXPECT_THAT(texto, Not(HasSubstr(segredo)));

  // A saved configuration that holds a CSC is readable by its owner only.
  avisos.SaveConfig(Root() + "salvo.ini");
  EXPECT_THAT(ReadTextFile(Root() + "salvo.ini"), HasSubstr("CSC=" + segredo));
  EXPECT_EQ(
      std::filesystem::status(Root() + "salvo.ini").permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}


// A TXT 4.00 lot of one NFC-e without a recipient; the cases below change one record.
const std::string kLoteNFCe = R"(NOTAFISCAL|1|
A|4.00|||
B|35|00001234|VENDA|65|1|123|2026-07-01T10:15:00-03:00||1|1|3550308|4|1|0|2|1|1|1|0|0|MEUAPP 1.0||||||||
C|EMPRESA EXEMPLO LTDA|EXEMPLO|123456789110||12345|4751201|3|
C02|12345678000195|
C05|RUA A|10||CENTRO|3550308|SAO PAULO|SP|01001000|1058|BRASIL|1133334444|
H|1||
I|P001|SEM GTIN|PRODUTO TESTE|61091000|||5102|UN|1.0000|100.00|100.00|SEM GTIN|UN|1.0000|100.00|||||1|||||||
M||
N|
N02|0|00|3|100.00|18.00|18.00|||
Q|
Q02|01|100.00|1.65|1.65|
S|
S02|01|100.00|7.60|7.60|
W|
W02|100.00|18.00|0.00|0.00|0.00|0.00|0.00|0.00|100.00|0.00|0.00|0.00|0.00|0.00|0.00|1.65|7.60|0.00|100.00|||||
X|9|
YA|0|01|100.00||||||
)";

std::string Lote(const std::string& aDe, const std::string& aPara) {
  std::string lote = kLoteNFCe;
  const std::size_t at = lote.find(aDe);
  EXPECT_NE(at, std::string::npos) << aDe;
  return at == std::string::npos ? lote : lote.replace(at, aDe.size(), aPara);
}

// The writer's rules of model 65: no recipient needed (a CPF or CNPJ, the alphanumeric one
// too, when valid), a final consumer, a sale in person or delivered, a payment. Each breach is
// a message naming the note and the field, and no lot.
TEST_F(NFCe70, TheWriterHoldsTheConsumerInvoicesRules) {
  TkelNFe nfe;
  Load70(nfe);
  const auto converter = [&](const std::string& aLote) {
    return nfe.ConverterLoteParaXml(aLote, TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_010);
  };
  const std::string bIndFinal = "|2|1|1|1|0|0|MEUAPP";
  const std::pair<std::string, std::string> validos[] = {
      {"X|9|", "X|9|"},
      {"X|9|", "E|CLIENTE|9||||\nE03|52998224725|\nX|9|"},
      {"X|9|", "E|CLIENTE|9||||\nE02|11222333000181|\nX|9|"},
      {"X|9|", "E|CLIENTE|9||||\nE02|12ABC34501DE35|\nX|9|"},
      {bIndFinal, "|2|1|1|4|0|0|MEUAPP"},
      {bIndFinal, "|2|1|1|5|0|0|MEUAPP"},
  };
  for (const auto& [de, para] : validos) {
    SCOPED_TRACE(para);
    const std::string nota = converter(Lote(de, para));
    ASSERT_THAT(nota, StartsWith("<infNFe Id=\"NFe35260712345678000195650010000001231000012344\""));
    Supplement(nfe, nfe.AssinarNota(nota));
  }
  const std::string inicio = "NFC-e (modelo 65) número 123: ";
  const std::pair<std::string, std::string> invalidos[][1] = {
      {{bIndFinal, "|2|1|0|1|0|0|MEUAPP"}},
      {{bIndFinal, "|2|1|1|2|0|0|MEUAPP"}},
      {{bIndFinal, "|2|1|1|9|0|0|MEUAPP"}},
      {{"YA|0|01|100.00||||||\n", ""}},
      {{"X|9|", "E|CLIENTE|9||||\nE02|11222333000182|\nX|9|"}},
      {{"X|9|", "E|CLIENTE|9||||\nE03|52998224724|\nX|9|"}},
  };
  const std::string mensagens[] = {
      "indFinal deve ser 1 (operação com consumidor final), não \"0\".",
      "indPres deve ser 1 (presencial), 4 (entrega a domicílio) ou 5 (presencial fora do "
      "estabelecimento), não \"2\".",
      "indPres deve ser 1 (presencial), 4 (entrega a domicílio) ou 5 (presencial fora do "
      "estabelecimento), não \"9\".",
      "o grupo de pagamento (pag/detPag com tPag) é obrigatório.",
      "o CNPJ do destinatário 11222333000182 não é válido.",
      "o CPF do destinatário 52998224724 não é válido.",
  };
  for (std::size_t i = 0; i < std::size(mensagens); ++i)
    EXPECT_EQ(MessageOf<EkelNFeCheckParams>(
                  [&] { converter(Lote(invalidos[i][0].first, invalidos[i][0].second)); }),
              inicio + mensagens[i]);
  // Model 55 keeps its own rules: the same note without a final consumer is written.
  EXPECT_NO_THROW(converter(Lote("VENDA|65|1|123|2026-07-01T10:15:00-03:00||1|1|3550308|4|1|0|2|1|1|1",
                                 "VENDA|55|1|123|2026-07-01T10:15:00-03:00||1|1|3550308|1|1|0|2|1|0|2")));
}

// The lot's note in offline contingency (tpEmis 9, its date and reason) under number aNumero.
std::string LoteOffline(int aNumero) {
  return Lote("VENDA|65|1|123|2026-07-01T10:15:00-03:00||1|1|3550308|4|1|0|2|1|1|1|0|0|MEUAPP 1.0|",
              "VENDA|65|1|" + std::to_string(aNumero) +
                  "|2026-07-01T10:15:00-03:00||1|1|3550308|4|9|0|2|1|1|1|0|0|MEUAPP 1.0|"
                  "2026-07-01T10:00:00-03:00|SEM CONEXAO COM A SEFAZ NO MOMENTO|");
}

// A signed note without the line break signing leaves after it (the lot joins them without).
std::string SemQuebra(std::string aNota) {
  while (!aNota.empty() && (aNota.back() == '\n' || aNota.back() == '\r')) aNota.pop_back();
  return aNota;
}

std::vector<std::string> Names(const std::string& aDir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(aDir, ec))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Online, one NFC-e is authorised in the answer to its lot (indSinc 1 by default for model 65).
// Offline, each signed note is kept in the contingency folder; an empty lot sends the kept
// ones (two: asynchronously, taken off when the receipt authorises them; one: synchronously),
// and with none kept the empty lot is a clear error.
TEST_F(NFCe70, OnlineIsSynchronousAndOfflineNotesAreKeptUntilAuthorised) {
  TkelNFe nfe;
  const std::string pasta = Root() + "offline/";
  Load70(nfe, {{"DiretorioContingenciaNFCe", pasta}});
  const auto converter = [&](const std::string& aLote) {
    return nfe.ConverterLoteParaXml(aLote, TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_010);
  };
  const std::string online = nfe.AssinarNota(converter(kLoteNFCe));
  EXPECT_FALSE(std::filesystem::exists(pasta));
  const std::string sincrono = nfe.EnviarNF("1", online);
  EXPECT_THAT(LogText("1-env-lot"), HasSubstr("<idLote>1</idLote><indSinc>1</indSinc><NFe"));
  EXPECT_THAT(sincrono, HasSubstr("<cStat>104</cStat>"));
  EXPECT_THAT(sincrono, HasSubstr("<cStat>100</cStat>"));

  const std::string a = nfe.AssinarNota(converter(LoteOffline(201)));
  const std::string b = nfe.AssinarNota(converter(LoteOffline(202)));
  const std::string chaveA = ChaveDoLote(a), chaveB = ChaveDoLote(b);
  EXPECT_EQ(chaveA[34], '9');
  ASSERT_EQ(Names(pasta), (std::vector<std::string>{chaveA + ".xml", chaveB + ".xml"}));
  EXPECT_EQ(ReadTextFile(pasta + chaveA + ".xml"), a);
  EXPECT_THAT(a, HasSubstr("|3|2|01|100.00|||"));

  const std::string recibo = TagValue("nRec", nfe.EnviarNF("2", ""));
  ASSERT_FALSE(recibo.empty());
  EXPECT_THAT(LogText("2-env-lot"), HasSubstr("<indSinc>0</indSinc>" + SemQuebra(a) + SemQuebra(b) + "</enviNFe>"));
  // Sent is not authorised: they stay until the receipt's protocols say so.
  EXPECT_EQ(Names(pasta).size(), 2u);
  const std::string processado = nfe.ConsultarRecibo(recibo);
  EXPECT_THAT(processado, HasSubstr("<chNFe>" + chaveA + "</chNFe>"));
  EXPECT_THAT(Names(pasta), IsEmpty());
  EXPECT_EQ(MessageOf<EkelNFeCheckParams>([&] { nfe.EnviarNF("3", ""); }),
            "Nenhuma NFC-e da contingência off-line aguarda envio em " + pasta + ".");

  const std::string c = nfe.AssinarNota(converter(LoteOffline(203)));
  EXPECT_THAT(nfe.EnviarNF("4", " "), HasSubstr("<cStat>100</cStat>"));
  EXPECT_THAT(LogText("4-env-lot"), HasSubstr("<indSinc>1</indSinc>" + SemQuebra(c) + "</enviNFe>"));
  EXPECT_THAT(Names(pasta), IsEmpty());

  // A kept note the host sends itself leaves the folder as well once authorised.
  const std::string d = nfe.AssinarNota(converter(LoteOffline(204)));
  ASSERT_EQ(Names(pasta).size(), 1u);
  EXPECT_THAT(nfe.EnviarNF("5", d), HasSubstr("<cStat>100</cStat>"));
  EXPECT_THAT(Names(pasta), IsEmpty());
}

// A kept note the authority refuses stays kept; a second send of it is refused again, and the
// answer says why.
TEST_F(NFCe70, ARefusedKeptNoteStaysInTheFolder) {
  TkelNFe nfe;
  const std::string pasta = Root() + "offline/";
  Load70(nfe, {{"DiretorioContingenciaNFCe", pasta}});
  const std::string nota = nfe.AssinarNota(
      nfe.ConverterLoteParaXml(LoteOffline(301), TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_010));
  EXPECT_THAT(nfe.EnviarNF("1", ""), HasSubstr("<cStat>100</cStat>"));
  // The same key kept again (signed once more) is a duplicate now.
  rtl::ReplaceFileBytes(pasta + ChaveDoLote(nota) + ".xml", nota);
  EXPECT_THAT(nfe.EnviarNF("2", ""), HasSubstr("<cStat>204</cStat>"));
  EXPECT_EQ(Names(pasta), std::vector<std::string>{ChaveDoLote(nota) + ".xml"});
}

// A kept note whose lot's answer was lost was received: sent again it is a duplicate (204) and
// stays; the situation query that the lost answer's message asks for says it is authorised,
// and the note leaves the folder (it would be sent again with every lot of the kept ones).
TEST_F(NFCe70, AKeptNoteWhoseAnswerWasLostLeavesWhenItsSituationSaysAuthorised) {
  const std::string pasta = Root() + "offline/";
  FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP", "/_drop/"));
  TkelNFe nfe;
  Load70(nfe, {{"DiretorioContingenciaNFCe", pasta}});
  const std::string chave = ChaveDoLote(nfe.AssinarNota(nfe.ConverterLoteParaXml(
      LoteOffline(401), TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_010)));
  EXPECT_THAT(MessageOf<EkelSoapException>([&] { nfe.EnviarNF("1", ""); }),
              StartsWith("A resposta da SEFAZ se perdeu depois do envio do pedido"));
  ASSERT_EQ(Names(pasta), std::vector<std::string>{chave + ".xml"});

  FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP"));
  TkelNFe consulta;
  Load70(consulta, {{"DiretorioContingenciaNFCe", pasta}});
  EXPECT_THAT(consulta.EnviarNF("2", ""), HasSubstr("<cStat>204</cStat>"));
  ASSERT_EQ(Names(pasta).size(), 1u);
  EXPECT_EQ(TagValue("cStat", consulta.ConsultarNF(chave)), "100");
  EXPECT_THAT(Names(pasta), IsEmpty());
  EXPECT_TRUE(std::filesystem::is_regular_file(DestDir() + chave + "-nfe.xml"));
  // A situation that is not the key's authorisation takes nothing away.
  const std::string outra = ChaveDoLote(consulta.AssinarNota(consulta.ConverterLoteParaXml(
      LoteOffline(402), TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_010)));
  EXPECT_EQ(TagValue("cStat", consulta.ConsultarNF(outra)), "217");
  EXPECT_EQ(Names(pasta), std::vector<std::string>{outra + ".xml"});
}

}  // namespace
}  // namespace kel::test
