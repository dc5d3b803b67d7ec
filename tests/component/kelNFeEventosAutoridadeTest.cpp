// The events of manual 7.0 against the test authority: invoices of the 4.00 example lot sent and
// authorised, then a correction letter and a cancellation registered with their buyer's files,
// and a table of rejections (the authority's answers and the library's own refusals), none of
// which leaves a file that claims an event.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "component/OperationsFixture.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "platform/rtl/Files.h"
#include "support/MessageOf.h"

namespace kel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kExemplo = KELNFE_SOURCE_DIR "/resources/Exemplos/lote-tres-notas-4.00.txt";

// The status of the one retEvento of an answer.
std::string StatusDoEvento(const std::string& aRetorno) {
  const std::size_t at = aRetorno.find("<retEvento ");
  return at == std::string::npos ? std::string() : TagValue("cStat", aRetorno.substr(at));
}

class EventosAutoridade : public OperationsTest {
 protected:
  // The example lot's notes aNotas (their indexes), signed, sent to aBase and authorised: their
  // keys and protocols.
  std::vector<std::pair<std::string, std::string>> Autorizar(const std::string& aBase,
                                                             const std::string& aLote,
                                                             std::vector<int> aNotas = {0, 1, 2}) {
    FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP", aBase));
    TkelNFe nfe;
    Load(nfe, {{"VersaoManual", "7.0"}});
    const std::string lote =
        nfe.ConverterLoteParaXml(kExemplo, TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_010);
    std::string notas;
    for (int i : aNotas) notas += nfe.AssinarNota(nfe.XmlUtil().GetNota(i, lote, false));
    const std::string envio = nfe.EnviarNF(aLote, notas);
    EXPECT_EQ(TagValue("cStat", envio), "103") << envio;
    const std::string recibo = nfe.ConsultarRecibo(TagValue("nRec", envio));
    EXPECT_EQ(TagValue("cStat", recibo), "104") << recibo;
    std::vector<std::pair<std::string, std::string>> r;
    for (std::size_t at = recibo.find("<protNFe"); at != std::string::npos;
         at = recibo.find("<protNFe", at + 1)) {
      const std::string prot = recibo.substr(at, recibo.find("</protNFe>", at) - at);
      EXPECT_EQ(TagValue("cStat", prot), "100") << prot;
      r.emplace_back(TagValue("chNFe", prot), TagValue("nProt", prot));
    }
    FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP"));
    return r;
  }
  bool ArquivoDe(const std::string& aNome) const { return fs::exists(DestDir() + aNome); }
};

TEST_F(EventosAutoridade, ACorrectionLetterAndACancellationAreRegisteredWithTheirFiles) {
  const auto notas = Autorizar("/ws/", "1");
  ASSERT_EQ(notas.size(), 3u);
  const auto& [chave, protocolo] = notas[0];
  TkelNFe nfe;
  Load(nfe, {{"VersaoManual", "7.0"}});

  const std::string cce =
      nfe.EnviarCartaCorrecao(chave, "Onde se le pedido 10, leia-se pedido 12", 1);
  EXPECT_EQ(StatusDoEvento(cce), "135") << cce;
  const std::string arquivoCCe = DestDir() + chave + "_110110_01-procEventoNFe.xml";
  std::string texto;
  ASSERT_TRUE(rtl::ReadFileBytes(arquivoCCe, texto));
  rtl::StringList erros;
  EXPECT_TRUE(nfe.ValidarArquivoXmlDestinatario(texto, &erros)) << erros.Text();

  const std::string can = nfe.CancelarNF(chave, protocolo, "Pedido cancelado pelo cliente");
  EXPECT_EQ(StatusDoEvento(can), "135") << can;
  ASSERT_TRUE(rtl::ReadFileBytes(DestDir() + chave + "-can.xml", texto));
  EXPECT_TRUE(nfe.ValidarArquivoXmlDestinatario(texto, &erros)) << erros.Text();
  // The invoice's situation now holds both events.
  const std::string situacao = nfe.ConsultarNF(chave);
  EXPECT_EQ(TagValue("cStat", situacao), "101") << situacao;
  EXPECT_THAT(situacao, HasSubstr("<tpEvento>110110</tpEvento>"));
  EXPECT_THAT(situacao, HasSubstr("<tpEvento>110111</tpEvento>"));
}

// Each rejection is the authority's answer as it came (or the library's refusal before
// anything is signed), and no buyer's file claims the event.
TEST_F(EventosAutoridade, RejectedEventsLeaveNoBuyersFile) {
  const auto notas = Autorizar("/ws/", "1", {0, 1});
  const auto antigas = Autorizar("/_aged1500/ws/", "2", {2});  // authorised 25 hours ago
  ASSERT_EQ(notas.size(), 2u);
  ASSERT_EQ(antigas.size(), 1u);
  TkelNFe nfe;
  Load(nfe, {{"VersaoManual", "7.0"}});
  const std::string just = "Pedido cancelado pelo cliente";
  const std::string desconhecida =
      nfe.CalculaChaveNFe("2026-12-01", "35", "12345678000195", "55", "1", "999", "10000099", "1");
  ASSERT_EQ(StatusDoEvento(nfe.CancelarNF(notas[1].first, notas[1].second, just)), "135");

  struct Case {
    const char* Nome;
    std::function<std::string()> Chamada;
    const char* CStat;
  } cases[] = {
      {"cancellation of an unknown key",
       [&] { return nfe.CancelarNF(desconhecida, notas[0].second, just); }, "494"},
      {"cancellation under another protocol",
       [&] { return nfe.CancelarNF(notas[0].first, "135261234567890", just); }, "222"},
      {"cancellation of a cancelled invoice, again",
       [&] { return nfe.CancelarNF(notas[1].first, notas[1].second, just); }, "573"},
      {"correction letter of a cancelled invoice",
       [&] { return nfe.EnviarCartaCorrecao(notas[1].first, "Corrigir o numero do pedido", 1); },
       "580"},
      {"cancellation out of time",
       [&] { return nfe.CancelarNF(antigas[0].first, antigas[0].second, just); }, "501"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Nome);
    const std::string retorno = c.Chamada();
    EXPECT_EQ(StatusDoEvento(retorno), c.CStat) << retorno;
  }
  EXPECT_FALSE(ArquivoDe(desconhecida + "-can.xml"));
  EXPECT_FALSE(ArquivoDe(notas[0].first + "-can.xml"));
  EXPECT_FALSE(ArquivoDe(notas[1].first + "_110110_01-procEventoNFe.xml"));
  EXPECT_FALSE(ArquivoDe(antigas[0].first + "-can.xml"));

  // The library's own refusals: nothing is signed, logged or sent.
  const std::size_t logs = Logs().size();
  const std::function<void()> recusas[] = {
      [&] { nfe.EnviarCartaCorrecao(notas[0].first, std::string(14, 'c'), 1); },
      [&] { nfe.EnviarCartaCorrecao(notas[0].first, std::string(1001, 'c'), 1); },
      [&] { nfe.EnviarCartaCorrecao(notas[0].first, "Corrigir o numero do pedido", 21); },
  };
  for (const auto& r : recusas) EXPECT_THROW(r(), EkelNFeCheckParams);
  EXPECT_EQ(Logs().size(), logs);
}

// The national distribution hands the issuer its own invoices and events: each saved as a
// document of its folder, the last NSU kept, the next query by it finding nothing new.
TEST_F(EventosAutoridade, TheDistributionSavesTheIssuersDocumentsAndResumes) {
  const auto notas = Autorizar("/ws/", "1", {0});
  ASSERT_EQ(notas.size(), 1u);
  FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP") + "[AN]\r\nNFeDistribuicaoDFe=" +
                                               FAuthority->Url("/AN/NFeDistribuicaoDFe.asmx") +
                                               "\r\n");
  const std::string pasta = Root() + "dist/";
  TkelNFe nfe;
  Load(nfe, {{"VersaoManual", "7.0"}, {"DiretorioDistribuicao", pasta}});
  ASSERT_EQ(
      StatusDoEvento(nfe.EnviarCartaCorrecao(notas[0].first, "Corrigir o numero do pedido", 1)),
      "135");

  const std::string primeira = nfe.DistribuicaoDFe(TConsultaDFe::cdUltimoNSU, "");
  EXPECT_EQ(TagValue("cStat", primeira), "138") << primeira;
  std::string ult;
  ASSERT_TRUE(rtl::ReadFileBytes(pasta + "ultNSU-12345678000195.txt", ult));
  EXPECT_EQ(ult, TagValue("ultNSU", primeira) + "\r\n");
  // The documents are the ones signed: the issuer's signatures still verify in them.
  int procNFe = 0, procEvento = 0;
  for (const auto& e : fs::directory_iterator(pasta)) {
    const std::string nome = e.path().filename().string();
    std::string texto;
    ASSERT_TRUE(rtl::ReadFileBytes(e.path().string(), texto));
    if (nome.find("-procNFe_v4.00.xml") != std::string::npos) {
      ++procNFe;
      EXPECT_THAT(texto, HasSubstr("<chNFe>" + notas[0].first + "</chNFe>"));
      EXPECT_NO_THROW(VerificarAssinaturaXml(texto, kDsigNs)) << nome;
    }
    if (nome.find("-procEventoNFe_v1.00.xml") != std::string::npos) {
      ++procEvento;
      EXPECT_THAT(texto, HasSubstr("<tpEvento>110110</tpEvento>"));
      EXPECT_NO_THROW(VerificarAssinaturaXml(texto, kDsigNs)) << nome;
    }
  }
  EXPECT_EQ(procNFe, 1);
  EXPECT_EQ(procEvento, 1);

  const std::string segunda = nfe.DistribuicaoDFe(TConsultaDFe::cdUltimoNSU, "");
  EXPECT_EQ(TagValue("cStat", segunda), "137") << segunda;
  EXPECT_EQ(TagValue("cStat", nfe.DistribuicaoDFe(TConsultaDFe::cdChave, notas[0].first)), "138");

  // Documents that are no gzip: a clear failure, and the last NSU stays.
  FRoot.Write("prog/nfeServidoresHom.ini",
              ServersFile("SP") + "[AN]\r\nNFeDistribuicaoDFe=" +
                  FAuthority->Url("/_notgzip/AN/NFeDistribuicaoDFe.asmx") + "\r\n");
  TkelNFe semGzip;
  Load(semGzip, {{"VersaoManual", "7.0"}, {"DiretorioDistribuicao", pasta}});
  EXPECT_THAT(
      MessageOf<EkelNFeException>([&] { semGzip.DistribuicaoDFe(TConsultaDFe::cdUltimoNSU, "0"); }),
      HasSubstr("não é um arquivo gzip"));
  ASSERT_TRUE(rtl::ReadFileBytes(pasta + "ultNSU-12345678000195.txt", ult));
  EXPECT_EQ(ult, TagValue("ultNSU", primeira) + "\r\n");
}

// Events whose answers were lost were registered: sent again they are duplicates (573) and
// write nothing; the situation query the lost answer's message asks for shows them registered,
// and their buyer's files are written from the requests logged, which the checks take.
TEST_F(EventosAutoridade, ASituationWritesTheFilesOfEventsWhoseAnswersWereLost) {
  const auto notas = Autorizar("/ws/", "1", {0});
  ASSERT_EQ(notas.size(), 1u);
  const auto& [chave, protocolo] = notas[0];
  const std::string texto = "Onde se le pedido 10, leia-se pedido 12";
  FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP", "/_drop/"));
  {
    TkelNFe perdido;
    Load(perdido, {{"VersaoManual", "7.0"}});
    EXPECT_THROW(perdido.EnviarCartaCorrecao(chave, texto, 1), EkelSoapException);
    EXPECT_THROW(perdido.CancelarNF(chave, protocolo, "Pedido cancelado pelo cliente"),
                 EkelSoapException);
  }
  FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP"));
  TkelNFe nfe;
  Load(nfe, {{"VersaoManual", "7.0"}});
  // A second letter of the same sequence with another text is refused: its request is logged
  // last, and is not the one registered.
  EXPECT_EQ(StatusDoEvento(nfe.EnviarCartaCorrecao(chave, texto + " e item 3", 1)), "573");
  const std::string cce = chave + "_110110_01-procEventoNFe.xml", can = chave + "-can.xml";
  EXPECT_FALSE(ArquivoDe(cce));
  EXPECT_FALSE(ArquivoDe(can));

  EXPECT_EQ(TagValue("cStat", nfe.ConsultarNF(chave)), "101");
  rtl::StringList erros;
  for (const std::string& nome : {cce, can}) {
    SCOPED_TRACE(nome);
    std::string arquivo;
    ASSERT_TRUE(rtl::ReadFileBytes(DestDir() + nome, arquivo));
    EXPECT_TRUE(nfe.ValidarArquivoXmlDestinatario(arquivo, &erros)) << erros.Text();
    if (nome == cce) {
      EXPECT_THAT(arquivo, HasSubstr("<xCorrecao>" + texto + "</xCorrecao>"));
    }
  }
}

}  // namespace
}  // namespace kel::test
