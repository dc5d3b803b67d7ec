// The event operations of manual 7.0 and the distribution of documents, over a transport that
// answers as the authority would: what is logged before and after the call, the buyer's file
// of a registered event and nothing for a rejected one, a lost answer that names the request's
// log; the distribution's documents decompressed into their folder and the last NSU kept only
// once every document of the answer is saved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "component/OperationsFixture.h"
#include "component/kelNFeEvento.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "platform/inet/Gzip.h"
#include "platform/rtl/Files.h"
#include "platform/xml/UsualSignature.h"
#include "support/MessageOf.h"
#include "transport/kelSoapAnswer.h"

namespace kel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Every key-based name and value below comes from this key: 35 is the state, 2607 the year and
// month, 12345678000195 the CNPJ, 55 the model, 001 the series and 000000123 the number. Changing
// a part of it means changing the literals that repeat that part, such as the 35 expected in
// cOrgao.
const std::string kChave = "35260712345678000195550010000001231000012340";
const std::string kProtocolo = "135260000000001";
const std::string kJustificativa = "Pedido cancelado pelo cliente";

// A component whose posts go to a function instead of the network.
class EventosNFe : public TkelNFe {
 public:
  // Set this before any call expected to reach a post. An empty std::function throws
  // std::bad_function_call when invoked.
  std::function<std::string(const std::string&)> Autoridade;
  // Takes event lots and distribution requests alike, in call order. Nacionais and Modelos grow
  // only with events, so their indexes match these only while a test posts no distribution.
  std::vector<std::string> Postados;
  std::vector<bool> Nacionais;
  std::vector<std::string> Modelos;

 protected:
  std::string PostarEvento(const std::string& aLote, bool aNacional,
                           const std::string& aModelo) override {
    // The request is recorded before Autoridade runs, so it is kept even when the function throws
    // to simulate a failure.
    Postados.push_back(aLote);
    Nacionais.push_back(aNacional);
    Modelos.push_back(aModelo);
    return Autoridade(aLote);
  }
  std::string PostarDistribuicao(const std::string& aPedido) override {
    Postados.push_back(aPedido);
    return Autoridade(aPedido);
  }
};

// The authority's answer to the lot's one event, with aCStat.
std::string Resposta(const std::string& aLote, const std::string& aCStat,
                     const std::string& aMotivo) {
  // Two statuses travel in this answer: the outer 128 says the lot was processed, while aCStat in
  // infEvento is the outcome of the event itself. The lot id, key, event type and sequence are
  // copied from the posted lot, so the answer refers to what was really sent. Only 135 carries an
  // nProt, so a rejection has no protocol to offer.
  return "<retEnvEvento versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><idLote>" +
         TagValue("idLote", aLote) +
         "</idLote><tpAmb>2</tpAmb><verAplic>SP</verAplic><cOrgao>35"
         "</cOrgao><cStat>128</cStat><xMotivo>Lote de Evento Processado</xMotivo><retEvento "
         "versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><verAplic>SP</verAplic><cOrgao>35</cOrgao>"
         "<cStat>" +
         aCStat + "</cStat><xMotivo>" + aMotivo + "</xMotivo><chNFe>" + TagValue("chNFe", aLote) +
         "</chNFe><tpEvento>" + TagValue("tpEvento", aLote) + "</tpEvento><nSeqEvento>" +
         TagValue("nSeqEvento", aLote) +
         "</nSeqEvento><dhRegEvento>2026-07-01T10:20:05-03:00</dhRegEvento>" +
         (aCStat == "135" ? "<nProt>135260000000009</nProt>" : "") +
         "</infEvento></retEvento></retEnvEvento>";
}

class Eventos70Operacoes : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    // Each test starts with FNfe under manual 7.0 and with its own distribution folder under
    // Root(). A test that needs another manual loads a separate component.
    Load(FNfe, {{"VersaoManual", "7.0"}, {"DiretorioDistribuicao", Root() + "dist/"}});
  }
  bool Existe(const std::string& aArquivo) const { return fs::exists(DestDir() + aArquivo); }
  EventosNFe FNfe;
};

TEST_F(Eventos70Operacoes, ARegisteredCancellationIsLoggedAndGetsItsProcessedEvent) {
  FNfe.Autoridade = [](const std::string& l) {
    return Resposta(l, "135", "Evento registrado e vinculado a NF-e");
  };
  const std::string retorno = FNfe.CancelarNF(kChave, kProtocolo, kJustificativa);
  EXPECT_THAT(retorno, HasSubstr("<cStat>135</cStat>"));
  ASSERT_EQ(FNfe.Postados.size(), 1u);
  // This is a reference into the vector, so nothing may be posted again while it is in use: a
  // second push_back could reallocate and leave it dangling.
  const std::string& lote = FNfe.Postados[0];
  EXPECT_THAT(lote, HasSubstr("<tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento>"));
  EXPECT_THAT(lote, HasSubstr("<cOrgao>35</cOrgao>"));
  EXPECT_THAT(lote,
              HasSubstr("<nProt>" + kProtocolo + "</nProt><xJust>" + kJustificativa + "</xJust>"));
  EXPECT_THAT(FNfe.Modelos, ElementsAre("55"));
  EXPECT_THAT(FNfe.Nacionais, ElementsAre(false));
  EXPECT_THAT(LogKinds(), UnorderedElementsAre(kChave + "-ped-can", kChave + "-can"));
  // The log must hold the posted lot byte for byte, followed only by a line end.
  EXPECT_EQ(LogText(kChave + "-ped-can"), lote + "\r\n");
  ASSERT_TRUE(Existe(kChave + "-can.xml"));
  std::string arquivo;
  ASSERT_TRUE(rtl::ReadFileBytes(DestDir() + kChave + "-can.xml", arquivo));
  EXPECT_THAT(arquivo, HasSubstr("<procEventoNFe versao=\"1.00\""));
  rtl::StringList erros;
  EXPECT_TRUE(FNfe.ValidarArquivoXmlDestinatario(arquivo, &erros)) << erros.Text();
  // The cancellation's file built again from the two logs, as a host does, is the same.
  EXPECT_EQ(FNfe.GerarXMLCancelamentoDestinatario(kChave, LogName(kChave + "-ped-can"),
                                                  LogName(kChave + "-can"), "") +
                "\r\n",
            arquivo);
  // This key differs from kChave only in the note's number, 999 instead of 123. The logs belong to
  // kChave, so building a file for the other key from them must throw.
  EXPECT_THROW(FNfe.GerarXMLCancelamentoDestinatario("35260712345678000195550010000009991000012340",
                                                     LogName(kChave + "-ped-can"),
                                                     LogName(kChave + "-can"), ""),
               EkelNFeXmlDestinatario);
}

// An answer that rejects the event is returned as it came and logged; no buyer's file claims
// an event that was not registered.
TEST_F(Eventos70Operacoes, ARejectedEventLeavesOnlyItsLogs) {
  struct Case {
    const char* CStat;
    const char* Motivo;
  } cases[] = {{"218", "Rejeicao: NF-e ja esta cancelada na base de dados da SEFAZ"},
               {"501", "Rejeicao: Prazo de cancelamento superior ao previsto na Legislacao"},
               {"573", "Rejeicao: Duplicidade de Evento"},
               {"494", "Rejeicao: Chave de Acesso inexistente"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.CStat);
    // The lambda holds c by reference and is replaced in each round. After the loop that reference
    // is dangling, so nothing may be posted from there on.
    FNfe.Autoridade = [&](const std::string& l) { return Resposta(l, c.CStat, c.Motivo); };
    EXPECT_THAT(FNfe.CancelarNF(kChave, kProtocolo, kJustificativa),
                HasSubstr(std::string("<cStat>") + c.CStat + "</cStat>"));
    EXPECT_THAT(FNfe.EnviarCartaCorrecao(kChave, "Corrigir o numero do pedido", 2),
                HasSubstr(std::string("<cStat>") + c.CStat + "</cStat>"));
  }
  // A destination folder that was never created and one that is empty are both accepted, as either
  // way no buyer's file was written.
  EXPECT_FALSE(fs::exists(DestDir()) && !fs::is_empty(DestDir()));
  // The four rounds repeat the same operations on the same key, so the check is that each kind is
  // an expected one, not how many there are. The 02 is the sequence passed to EnviarCartaCorrecao.
  for (const std::string& kind : LogKinds())
    EXPECT_THAT(kind, testing::AnyOf(kChave + "-ped-can", kChave + "-can", kChave + "-02-ped-cce",
                                     kChave + "-02-cce"));
}

TEST_F(Eventos70Operacoes, ACorrectionLetterIsLoggedUnderItsSequence) {
  FNfe.Autoridade = [](const std::string& l) {
    return Resposta(l, "135", "Evento registrado e vinculado a NF-e");
  };
  // Sequence 3 goes into the XML as it is, but is padded to 03 in the names of the logs and of the
  // buyer's file.
  FNfe.EnviarCartaCorrecao(kChave, "Onde se le pedido 10, leia-se pedido 12", 3);
  ASSERT_EQ(FNfe.Postados.size(), 1u);
  EXPECT_THAT(FNfe.Postados[0], HasSubstr("<tpEvento>110110</tpEvento><nSeqEvento>3</nSeqEvento>"));
  EXPECT_THAT(LogKinds(), UnorderedElementsAre(kChave + "-03-ped-cce", kChave + "-03-cce"));
  EXPECT_TRUE(Existe(kChave + "_110110_03-procEventoNFe.xml"));
}

// Nothing is posted or logged for arguments the authority would refuse, and under another
// manual the operations say which manual they need.
TEST_F(Eventos70Operacoes, RefusedArgumentsPostAndLogNothing) {
  // This authority would register anything it received, so the refusals below can only come from
  // the component's own checks.
  FNfe.Autoridade = [](const std::string& l) { return Resposta(l, "135", "ok"); };
  // Each call has one bad argument: a text of 14 characters, one of 1001, sequence 21, a
  // justification of five characters, and a key of four digits.
  const std::function<void()> chamadas[] = {
      [&] { FNfe.EnviarCartaCorrecao(kChave, std::string(14, 'c'), 1); },
      [&] { FNfe.EnviarCartaCorrecao(kChave, std::string(1001, 'c'), 1); },
      [&] { FNfe.EnviarCartaCorrecao(kChave, "Corrigir o numero do pedido", 21); },
      [&] { FNfe.CancelarNF(kChave, kProtocolo, "curta"); },
      [&] { FNfe.CancelarNF("3526", kProtocolo, kJustificativa); },
  };
  for (const auto& c : chamadas) EXPECT_THROW(c(), EkelNFeCheckParams);
  std::string nfce = kChave;
  // The model starts at offset 20, after 2 digits of state, 4 of year and month and 14 of CNPJ.
  // Replacing 55 with 65 there turns the key into one of an NFC-e.
  nfce.replace(20, 2, "65");
  EXPECT_THAT(MessageOf<EkelNFeCheckParams>(
                  [&] { FNfe.EnviarCartaCorrecao(nfce, "Corrigir o numero do pedido", 1); }),
              HasSubstr("NFC-e não permite o evento de Carta de Correção"));
  EXPECT_THAT(FNfe.Postados, IsEmpty());
  EXPECT_THAT(Logs(), IsEmpty());

  // Autoridade stays unset here because the manual's check has to stop both calls before they
  // post.
  EventosNFe quatro;
  Load(quatro);
  EXPECT_THAT(MessageOf<EkelNFeVersaoManualException>(
                  [&] { quatro.EnviarCartaCorrecao(kChave, "Corrigir o numero do pedido", 1); }),
              HasSubstr("Manual 7.0"));
  EXPECT_THAT(MessageOf<EkelNFeVersaoManualException>(
                  [&] { quatro.DistribuicaoDFe(TConsultaDFe::cdUltimoNSU, ""); }),
              HasSubstr("Manual 7.0"));
  EXPECT_THAT(Logs(), IsEmpty());
}

// An answer lost after the lot left: the request's log stays and the failure names it, and
// no answer is logged.
TEST_F(Eventos70Operacoes, ALostAnswerNamesTheRequestsLog) {
  // The return type must be spelled out: a body that only throws is deduced as void, which does
  // not convert to a function returning std::string.
  FNfe.Autoridade = [](const std::string&) -> std::string {
    throw EAnswerLost("conexão encerrada");
  };
  const std::string mensagem =
      MessageOf<EkelSoapException>([&] { FNfe.CancelarNF(kChave, kProtocolo, kJustificativa); });
  EXPECT_THAT(LogKinds(), ElementsAre(kChave + "-ped-can"));
  // The request's log is the only one, so its full name is the first entry, and the message must
  // contain it for the user to find what was sent.
  EXPECT_THAT(mensagem, HasSubstr(Logs()[0]));
  EXPECT_FALSE(Existe(kChave + "-can.xml"));
}

// Only the Base64 step happens here. Callers compress the bytes themselves, which lets a test pass
// plain text or a truncated gzip as the content.
std::string DocZip(const std::string& aNSU, const std::string& aSchema, const std::string& aBytes) {
  return "<docZip NSU=\"" + aNSU + "\" schema=\"" + aSchema + "\">" +
         xml::Base64Encode(reinterpret_cast<const unsigned char*>(aBytes.data()), aBytes.size()) +
         "</docZip>";
}

// The status 138 and the maxNSU of 9 are fixed, even when aDocs is empty. An aUltNSU below 9
// therefore describes an answer with more documents still waiting.
std::string RetDist(const std::string& aUltNSU, const std::string& aDocs) {
  return "<retDistDFeInt versao=\"1.01\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>2"
         "</tpAmb><verAplic>AN</verAplic><cStat>138</cStat><xMotivo>Documento localizado"
         "</xMotivo><dhResp>2026-07-01T10:20:05-03:00</dhResp><ultNSU>" +
         aUltNSU + "</ultNSU><maxNSU>000000000000009</maxNSU><loteDistDFeInt>" + aDocs +
         "</loteDistDFeInt></retDistDFeInt>";
}

TEST_F(Eventos70Operacoes, TheDistributionSavesEachDocumentAndKeepsTheLastNSU) {
  const std::string dist = Root() + "dist/";
  const std::string resumo =
      "<resNFe versao=\"1.01\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><chNFe>" + kChave +
      "</chNFe></resNFe>";
  const std::string nota = "<nfeProc versao=\"4.00\">...</nfeProc>";
  // The answer stops at NSU 5 while maxNSU is 9, yet the call must post just once: fetching the
  // rest is left to later calls.
  FNfe.Autoridade = [&](const std::string&) {
    return RetDist("000000000000005",
                   DocZip("000000000000004", "resNFe_v1.01.xsd", inet::Compactar(resumo)) +
                       DocZip("000000000000005", "procNFe_v4.00.xsd", inet::Compactar(nota)));
  };
  EXPECT_THAT(FNfe.DistribuicaoDFe(TConsultaDFe::cdUltimoNSU, ""), HasSubstr("<cStat>138</cStat>"));
  ASSERT_EQ(FNfe.Postados.size(), 1u);
  // With no NSU kept yet and none given, the request starts from zero, written with 15 digits.
  EXPECT_THAT(FNfe.Postados[0],
              HasSubstr("<tpAmb>2</tpAmb><cUFAutor>35</cUFAutor><CNPJ>12345678000195</CNPJ>"
                        "<distNSU><ultNSU>000000000000000</ultNSU></distNSU>"));
  std::string texto;
  // The file's name joins the NSU and the schema's name, with .xsd turned into .xml. The content
  // is compared byte for byte with what was compressed.
  ASSERT_TRUE(rtl::ReadFileBytes(dist + "000000000000004-resNFe_v1.01.xml", texto));
  EXPECT_EQ(texto, resumo);
  ASSERT_TRUE(rtl::ReadFileBytes(dist + "000000000000005-procNFe_v4.00.xml", texto));
  EXPECT_EQ(texto, nota);
  // The NSU is kept in a file named after the CNPJ, as 15 digits and a line end.
  ASSERT_TRUE(rtl::ReadFileBytes(dist + "ultNSU-12345678000195.txt", texto));
  EXPECT_EQ(texto, "000000000000005\r\n");
  EXPECT_THAT(LogKinds(), UnorderedElementsAre("12345678000195-ped-dist", "12345678000195-dist"));

  // The next call resumes from the NSU kept; a query by key or NSU moves nothing.
  FNfe.DistribuicaoDFe(TConsultaDFe::cdUltimoNSU, "");
  EXPECT_THAT(FNfe.Postados[1], HasSubstr("<distNSU><ultNSU>000000000000005</ultNSU></distNSU>"));
  // The answer now reports ultNSU 9, so if either query below stored it, the final check would
  // read 9 instead of 5.
  FNfe.Autoridade = [&](const std::string&) { return RetDist("000000000000009", ""); };
  FNfe.DistribuicaoDFe(TConsultaDFe::cdChave, kChave);
  EXPECT_THAT(FNfe.Postados[2], HasSubstr("<consChNFe><chNFe>" + kChave + "</chNFe></consChNFe>"));
  // The short "4" has to reach the request padded to 15 digits.
  FNfe.DistribuicaoDFe(TConsultaDFe::cdNSU, "4");
  EXPECT_THAT(FNfe.Postados[3], HasSubstr("<consNSU><NSU>000000000000004</NSU></consNSU>"));
  ASSERT_TRUE(rtl::ReadFileBytes(dist + "ultNSU-12345678000195.txt", texto));
  EXPECT_EQ(texto, "000000000000005\r\n");
}

// A document that is no gzip (or no Base64) is a clear failure and the last NSU stays where it
// was, so the next call asks for the same documents again.
TEST_F(Eventos70Operacoes, ADocumentThatIsNoGzipFailsAndKeepsTheLastNSU) {
  const std::string dist = Root() + "dist/";
  const std::string bom = inet::Compactar("<resNFe/>");
  // Each case breaks the document at a different stage: content without a gzip header, a gzip that
  // lost 6 bytes of its 8-byte trailer, and text that cannot be decoded from Base64. The expected
  // reason tells them apart.
  struct Case {
    const char* Nome;
    std::string Doc;
    const char* Motivo;
  } cases[] = {
      {"plain text", DocZip("000000000000007", "resNFe_v1.01.xsd", "<resNFe/>"),
       "não é um arquivo gzip"},
      {"cut short", DocZip("000000000000007", "resNFe_v1.01.xsd", bom.substr(0, bom.size() - 6)),
       "gzip inválido"},
      {"no Base64", "<docZip NSU=\"000000000000007\" schema=\"resNFe_v1.01.xsd\">@@@@</docZip>",
       "não está em Base64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Nome);
    FNfe.Autoridade = [&](const std::string&) {
      // A good document, NSU 6, comes before the broken one. The failure therefore strikes partway
      // through the answer, and the reported ultNSU of 7 must still not be kept.
      return RetDist("000000000000007", DocZip("000000000000006", "resNFe_v1.01.xsd", bom) + c.Doc);
    };
    EXPECT_THAT(
        MessageOf<EkelNFeException>([&] { FNfe.DistribuicaoDFe(TConsultaDFe::cdUltimoNSU, "5"); }),
        HasSubstr(std::string("O documento NSU 000000000000007 da distribuição não pôde ser "
                              "descompactado (") +
                  c.Motivo));
    EXPECT_FALSE(fs::exists(dist + "ultNSU-12345678000195.txt"));
    EXPECT_FALSE(fs::exists(dist + "000000000000007-resNFe_v1.01.xml"));
  }
  // A schema's name that would reach another folder names no file.
  FNfe.Autoridade = [&](const std::string&) {
    // Used as it stands, this schema name would climb out of the folder. The document is still
    // saved under its NSU, with the neutral ending -doc.xml.
    return RetDist("000000000000008", DocZip("000000000000008", "../../x", bom));
  };
  FNfe.DistribuicaoDFe(TConsultaDFe::cdUltimoNSU, "5");
  EXPECT_TRUE(fs::exists(dist + "000000000000008-doc.xml"));
}

TEST(Gzip, MembersDecompressAndOtherBytesAreRefused) {
  // A long run of one letter compresses to very little, which separates the limit on the
  // decompressed size from the size of the input.
  const std::string texto(100000, 'x');
  const std::string z = inet::Compactar(texto);
  // The limit of 1 << 20 is 1048576 bytes, well above the 100000 expected. The value_or turns an
  // empty result into a plain mismatch instead of a read of an empty optional.
  EXPECT_EQ(inet::Descompactar(z, 1 << 20).value_or("?"), texto);
  // A gzip stream may hold several members in a row; their contents come out joined in order.
  EXPECT_EQ(inet::Descompactar(z + inet::Compactar("y"), 1 << 20).value_or("?"), texto + "y");
  std::string motivo;
  // The text needs 100000 bytes and only 1000 are allowed, so no value is returned, not even a
  // shortened one.
  EXPECT_FALSE(inet::Descompactar(z, 1000, &motivo));
  EXPECT_EQ(motivo, "o conteúdo excede o tamanho máximo");
  // The space after \x04 ends the hexadecimal escape; without it the letter a would be read as
  // another digit.
  EXPECT_FALSE(inet::Descompactar("PK\x03\x04 a zip file, not gzip", 1 << 20, &motivo));
  EXPECT_EQ(motivo, "não é um arquivo gzip");
  std::string estragado = z;
  // The trailer is 4 bytes of CRC-32 and then 4 of length, so size() - 5 is the last byte of the
  // CRC. The compressed data stays intact and only the comparison at the end can fail.
  estragado[estragado.size() - 5] ^= 0x55;  // the check sum no longer holds
  EXPECT_FALSE(inet::Descompactar(estragado, 1 << 20, &motivo));
  EXPECT_THAT(motivo, StartsWith("gzip inválido"));
  // Bytes after a complete member that do not start another one make the whole input refused,
  // although the first member alone would decompress.
  EXPECT_FALSE(inet::Descompactar(z + "trailing", 1 << 20, &motivo));
}

}  // namespace
}  // namespace kel::test
