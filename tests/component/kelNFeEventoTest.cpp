// The events of an NF-e under manual 7.0 as documents: the envEvento lot of a cancellation and
// of a correction letter, signed and valid against their schemas; the host's text checked and
// escaped before anything is signed; and the buyer's file procEventoNFe of the event with the
// authority's answer, refused for an answer that does not register it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "component/OperationsFixture.h"
#include "component/kelNFeEvento.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "platform/rtl/Format.h"
#include "platform/xml/XmlSchema.h"
#include "recipient/kelNFeXmlEventoDestinatario.h"
#include "support/MessageOf.h"

namespace kel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kSchemas70 = KELNFE_SOURCE_DIR "/resources/Esquemas/vm70/";
// 44 digits that agree with Dados: the key begins with the state code 35 that Dados gives as
// COrgao, and carries Autor's CNPJ 12345678000195 and the year and month 2607 of DhEvento. Change
// them together.
const std::string kChave = "35260712345678000195550010000001231000012340";

// Each test gets a new fixture, so FNfe and what it logged are not carried from one test to the
// next.
class Eventos70 : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    Load(FNfe, {{"VersaoManual", "7.0"}});
  }
  // Gives a complete set of data for the event, with sequence 1 unless told otherwise, so a test
  // replaces just the field it is about. The environment is not set here; the tpAmb 2 seen in the
  // lots comes from elsewhere.
  TDadosEvento Dados(std::string_view aTipo, std::string aDet, int aSeq = 1) const {
    TDadosEvento d;
    d.TpEvento = std::string(aTipo);
    d.ChNFe = kChave;
    d.COrgao = "35";
    d.Autor = "12345678000195";
    d.DhEvento = "2026-07-01T10:20:00-03:00";
    d.NSeqEvento = aSeq;
    d.DetEvento = std::move(aDet);
    return d;
  }
  // Returns an empty string for a valid document and otherwise one error per line, so callers test
  // with IsEmpty.
  static std::string Schema(const std::string& aFile, const std::string& aXml) {
    xml::XmlSchema schema;
    // A schema that cannot be loaded gives a text too; an empty result here would let a wrong file
    // name pass as a valid document.
    if (!schema.Load(kSchemas70 + aFile)) return "schema: " + schema.Error();
    std::string erros;
    for (const std::string& e : schema.Validate(aXml)) erros += e + "\n";
    return erros;
  }
  TkelNFe FNfe;
};

TEST_F(Eventos70, TheIdIsTypeKeyAndTwoDigitSequence) {
  const std::string chave = "35260711222333000181550010000001231000012340";
  EXPECT_EQ(TkelNFeEvento::Id("110111", chave, 1),
            "ID1101113526071122233300018155001000000123100001234001");
  EXPECT_EQ(TkelNFeEvento::Id("110110", chave, 3),
            "ID1101103526071122233300018155001000000123100001234003");
  // 2 characters of ID, 6 of the type, 44 of the key and 2 of the sequence make 54. A sequence of
  // two digits must not lengthen it.
  EXPECT_EQ(TkelNFeEvento::Id("110110", chave, 20).size(), 54u);
  // The first 0 is the last digit of the key and 20 is the sequence, so no further zero is put
  // before a sequence that already has two digits.
  EXPECT_THAT(TkelNFeEvento::Id("110110", chave, 20), testing::EndsWith("020"));
}

TEST_F(Eventos70, TheTimeNowCarriesAnOffsetTheSchemaAdmits) {
  // The pattern admits whole-hour offsets from -11:00 to +12:00; -12:00 or a half-hour offset such
  // as +05:30 does not match. The offset depends on the machine's time zone, so the test cannot
  // expect a fixed one.
  static const std::regex pattern(
      R"(20\d\d-\d\d-\d\dT\d\d:\d\d:\d\d([-+](0[0-9]|10|11):00|\+12:00))");
  EXPECT_TRUE(std::regex_match(TkelNFeEvento::DataHoraAgora(), pattern))
      << TkelNFeEvento::DataHoraAgora();
}

// Each event's lot is signed over its infEvento, verifies, and is valid against the lot schema
// of its type (Mapping.txt's command) and the generic one; text with markup characters or a
// per cent sign arrives as text.
TEST_F(Eventos70, EachLotIsSignedAndValidAgainstItsSchema) {
  // Det is kept in the case because its text is examined again after the loop, apart from the lot
  // it was put in.
  struct Case {
    std::string_view Tipo;
    std::string Det;
    const char* Comando;
    const char* Esquema;
    int Seq;
  } cases[] = {
      {TkelNFeEvento::kCancelamento,
       TkelNFeEvento::DetCancelamento("135260000000001", "  Pedido cancelado pelo cliente  "),
       "CANCELAMENTO", "envEventoCancNFe_v1.00.xsd", 1},
      {TkelNFeEvento::kCartaCorrecao,
       TkelNFeEvento::DetCartaCorrecao("Onde se le 10% <desconto> & frete, leia-se 12%"),
       "CARTACORRECAO", "envCCe_v1.00.xsd", 3},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Comando);
    TkelNFeEvento evento(FNfe, Dados(c.Tipo, c.Det, c.Seq));
    const std::string id = TkelNFeEvento::Id(c.Tipo, kChave, c.Seq);
    const std::string lote = evento.Lote("1");
    // The evento repeats the namespace its parent already declares. The same text is later placed
    // inside procEventoNFe, where it has to match what was signed.
    EXPECT_THAT(
        lote, StartsWith("<envEvento versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                         "<idLote>1</idLote><evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                         "versao=\"1.00\">"
                         "<infEvento Id=\""));
    EXPECT_THAT(lote, testing::EndsWith("</Signature></evento></envEvento>"));
    // The order of the elements is part of what is checked, since the schemas fix it. The sequence
    // is written here without padding, as 3, while the Id ends in 03.
    EXPECT_THAT(lote,
                HasSubstr("<infEvento Id=\"" + id +
                          "\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb>"
                          "<CNPJ>12345678000195</CNPJ><chNFe>" +
                          kChave +
                          "</chNFe>"
                          "<dhEvento>2026-07-01T10:20:00-03:00</dhEvento><tpEvento>" +
                          std::string(c.Tipo) + "</tpEvento><nSeqEvento>" + std::to_string(c.Seq) +
                          "</nSeqEvento><verEvento>1.00</verEvento>"));
    // The signature must refer to the Id of this infEvento; a digest over another element would
    // not cover the event.
    EXPECT_THAT(lote, HasSubstr("<Reference URI=\"#" + id + "\">"));
    EXPECT_NO_THROW(VerificarAssinaturaXml(lote, kDsigNs));
    EXPECT_THAT(Schema(c.Esquema, lote), IsEmpty());
    EXPECT_THAT(Schema("envEvento_v1.00.xsd", lote), IsEmpty());
    EXPECT_NO_THROW(FNfe.ValidarXmlEnvio(lote, c.Comando)) << FNfe.GetErrosValidador().Text();
  }
  // The two spaces before and after the host's text are gone. They would otherwise count towards
  // the 15 to 255 characters of a justification.
  EXPECT_THAT(cases[0].Det, HasSubstr("<xJust>Pedido cancelado pelo cliente</xJust>"));
  // The markup characters are escaped once, in the detail; escaping again when the lot is built
  // would turn the ampersand's entity into visible text.
  EXPECT_THAT(
      cases[1].Det,
      HasSubstr("<xCorrecao>Onde se le 10% &lt;desconto&gt; &amp; frete, leia-se 12%</xCorrecao>"));
  EXPECT_THAT(cases[1].Det, HasSubstr(std::string("<xCondUso>") + TkelNFeEvento::kCondicaoUsoCCe +
                                      "</xCondUso>"));
}

// The EPEC's detail comes from the invoice itself and its lot goes to the national authority.
TEST_F(Eventos70, TheEpecEventCarriesTheInvoicesSummary) {
  const std::string lote =
      FNfe.ConverterLoteParaXml(KELNFE_SOURCE_DIR "/resources/Exemplos/lote-tres-notas-4.00.txt",
                                TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_010);
  const std::string nota = FNfe.XmlUtil().GetNota(0, lote, false);
  // This note keeps the emission type of the example lot. DetEPEC summarises it regardless; the
  // refusal of a note outside EPEC contingency is tested through AssinarDPEC.
  const std::string det = TkelNFeEvento::DetEPEC(nota);
  EXPECT_THAT(det, StartsWith("<descEvento>EPEC</descEvento><cOrgaoAutor>35</cOrgaoAutor><tpAutor>1"
                              "</tpAutor><verAplic>kelNFeLib</verAplic><dhEmi>" +
                              TagValue("dhEmi", nota) + "</dhEmi><tpNF>1</tpNF><IE>"));
  EXPECT_THAT(det, HasSubstr("<vNF>" + TagValue("vNF", nota) + "</vNF>"));
  TDadosEvento d = Dados(TkelNFeEvento::kEPEC, det);
  // The opening infNFe tag takes 15 characters up to the key: 8 for the name and a space, 4 for
  // the start of the Id attribute, 3 for NFe. The offset relies on the note being unsigned, as
  // GetNota gives it here.
  d.ChNFe = nota.substr(15, 44);
  // Replaces the 35 of Dados as the receiving body; the detail above still names 35 as the
  // author's.
  d.COrgao = "91";
  TkelNFeEvento evento(FNfe, d);
  const std::string envio = evento.Lote("3");
  EXPECT_THAT(envio, HasSubstr("<cOrgao>91</cOrgao>"));
  EXPECT_NO_THROW(VerificarAssinaturaXml(envio, kDsigNs));
  EXPECT_THAT(Schema("envEPEC_v1.00.xsd", envio), IsEmpty());
  EXPECT_NO_THROW(FNfe.ValidarXmlEnvio(envio, "EPEC")) << FNfe.GetErrosValidador().Text();
  // A note without the fields the summary needs is refused, not turned into a detail with empty
  // elements.
  EXPECT_THROW(TkelNFeEvento::DetEPEC("<infNFe><ide/></infNFe>"), EkelNFeCheckParams);
}

// What the host gives is checked before anything is built or signed.
TEST_F(Eventos70, BadArgumentsAreRefusedByName) {
  // The shortest text allowed. Without its first letter it has 14 characters and still begins and
  // ends with a letter, so trimming does not alter the count in the message.
  const std::string quinze = "Texto com quinz";  // 15 characters
  ASSERT_EQ(quinze.size(), 15u);
  struct Case {
    const char* Nome;
    // The calls capture quinze and the fixture by reference, so they have to run before this test
    // returns.
    std::function<void()> Chamada;
    const char* Mensagem;
  } cases[] = {
      {"correction of 14", [&] { TkelNFeEvento::DetCartaCorrecao(quinze.substr(1)); },
       "O texto da Carta de Correção deve conter de 15 a 1000 caracteres (tem 14)"},
      {"correction of 1,001", [&] { TkelNFeEvento::DetCartaCorrecao(std::string(1001, 'a')); },
       "(tem 1001)"},
      {"correction with a line break",
       [&] { TkelNFeEvento::DetCartaCorrecao("Primeira linha\r\nsegunda linha"); },
       "quebras de linha"},
      {"correction with accents", [&] { TkelNFeEvento::DetCartaCorrecao("Correção do endereço"); },
       "não pode conter acentos"},
      {"justification of 14",
       [&] { TkelNFeEvento::DetCancelamento("135260000000001", quinze.substr(1)); },
       "Justificativa deve conter de 15 a 255 caracteres (tem 14)"},
      {"justification of 256",
       [&] { TkelNFeEvento::DetCancelamento("135260000000001", std::string(256, 'j')); },
       "(tem 256)"},
      {"protocol of 14", [&] { TkelNFeEvento::DetCancelamento("13526000000000", quinze); },
       "Protocolo deve ter exatamente 15 dígitos"},
      {"protocol with a letter", [&] { TkelNFeEvento::DetCancelamento("13526000000000A", quinze); },
       "Protocolo deve ter exatamente 15 dígitos"},
      {"sequence 0", [&] { TkelNFeEvento(FNfe, Dados("110110", "<x/>", 0)).Lote("1"); },
       "de 1 a 20: 0"},
      {"sequence 21", [&] { TkelNFeEvento(FNfe, Dados("110110", "<x/>", 21)).Lote("1"); },
       "de 1 a 20: 21"},
      {"a key that names a path",
       [&] {
         // Thirteen times two dots and a slash (39) plus the last 5 characters give 44, the length
         // of a real key, so a check of the length alone would let this through. Keys become part
         // of file names, as in the buyer's files.
         TDadosEvento d = Dados("110110", "<x/>");
         d.ChNFe = "../../../../../../../../../../../../../etc/x";
         TkelNFeEvento(FNfe, d).Lote("1");
       },
       "Chave da NFe inválida"},
      {"a lot number with a letter",
       [&] { TkelNFeEvento(FNfe, Dados("110110", "<x/>")).Lote("1a"); },
       "lote de eventos deve ter de 1 a 15 dígitos"},
  };
  for (const Case& c : cases)
    EXPECT_THAT(MessageOf<EkelNFeCheckParams>(c.Chamada), HasSubstr(c.Mensagem)) << c.Nome;
  EXPECT_THAT(Logs(), IsEmpty());
}

// Answers with two statuses: 128 for the lot, which is fixed, and aCStat for the event inside it.
// The defaults describe the correction letter that the last test sends, so a case changes just
// what should make it fail.
std::string RetEnvEvento(const std::string& aCStat, const std::string& aXMotivo,
                         const std::string& aChave = kChave, const std::string& aTipo = "110110",
                         const std::string& aSeq = "1") {
  return "<retEnvEvento versao=\"1.00\" "
         "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><idLote>1</idLote>"
         "<tpAmb>2</tpAmb><verAplic>SP_EVENTOS</verAplic><cOrgao>35</cOrgao><cStat>128</cStat>"
         "<xMotivo>Lote de Evento Processado</xMotivo><retEvento versao=\"1.00\"><infEvento>"
         "<tpAmb>2</tpAmb><verAplic>SP_EVENTOS</verAplic><cOrgao>35</cOrgao><cStat>" +
         aCStat + "</cStat><xMotivo>" + aXMotivo + "</xMotivo><chNFe>" + aChave +
         "</chNFe><tpEvento>" + aTipo +
         "</tpEvento><xEvento>Carta de Correcao registrada</xEvento><nSeqEvento>" + aSeq +
         "</nSeqEvento><dhRegEvento>2026-07-01T10:20:05-03:00</dhRegEvento>"
         "<nProt>135260000000002</nProt></infEvento></retEvento></retEnvEvento>";
}

// The processed event: the evento as it was sent with the answer's retEvento, valid against
// procEventoNFe_v1.00.xsd with a signature that still verifies; an answer that rejects the
// event, or answers for another one, builds nothing.
TEST_F(Eventos70, TheProcessedEventJoinsTheSignedEventWithItsAnswer) {
  TkelNFeEvento evento(FNfe, Dados(TkelNFeEvento::kCartaCorrecao,
                                   TkelNFeEvento::DetCartaCorrecao("Corrigir o numero do pedido")));
  // The lot is number 7 while the answer says 1, so the two are joined by the event's own data and
  // not by the lot number.
  const std::string lote = evento.Lote("7");
  // Uses a new builder for each answer, so nothing set for one case can reach the next.
  const auto gerar = [&](const std::string& aRetorno) {
    TkelNFeXmlEventoDestinatario b;
    b.SetLogPedido(lote);
    b.SetLogRetorno(aRetorno);
    b.SetTemplate(FNfe.LoadTemplate("proceventoxml_dest.xml"));
    return b.GerarXmlEventoDestinatario();
  };
  const std::string proc = gerar(RetEnvEvento("135", "Evento registrado e vinculado a NF-e"));
  // EventoAssinado must appear character for character, as a changed evento could break its
  // signature. The retEvento arrives without a namespace of its own and is written with one.
  EXPECT_THAT(proc,
              StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoNFe versao=\"1.00\" "
                         "xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
                         evento.EventoAssinado() +
                         "<retEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                         "versao=\"1.00\"><infEvento><tpAmb>2</tpAmb>"));
  EXPECT_THAT(Schema("procEventoNFe_v1.00.xsd", proc), IsEmpty());
  EXPECT_NO_THROW(VerificarAssinaturaXml(proc, kDsigNs));
  rtl::StringList erros;
  EXPECT_TRUE(FNfe.ValidarArquivoXmlDestinatario(proc, &erros)) << erros.Text();

  // The duplicate matches the event in key, type and sequence, so its status 573 alone refuses it.
  // The two mismatches carry 135, so a good status is not enough when the key or the sequence
  // differs.
  struct Case {
    const char* Nome;
    std::string Retorno;
    const char* Mensagem;
  } recusas[] = {
      {"duplicate", RetEnvEvento("573", "Rejeicao: Duplicidade de Evento"),
       "não foi registrado: 573 - Rejeicao: Duplicidade de Evento"},
      {"another key", RetEnvEvento("135", "ok", "35260712345678000195550010000001241000012355"),
       "não contém o retorno do evento"},
      {"another sequence", RetEnvEvento("135", "ok", kChave, "110110", "2"),
       "não contém o retorno do evento"},
      {"no XML", "<retEvento", "não é um XML válido"},
  };
  for (const Case& c : recusas)
    EXPECT_THAT(MessageOf<EkelNFeXmlDestinatario>([&] { gerar(c.Retorno); }), HasSubstr(c.Mensagem))
        << c.Nome;

  // A changed correction no longer verifies: the check lists the signature.
  std::string alterado = proc;
  // Changes the case of one letter and keeps the length, so the text still fits the schema and the
  // signature is what fails. Had the phrase not been found, replace would throw and not leave the
  // document unchanged.
  alterado.replace(alterado.find("numero do pedido"), 6, "numerO");
  EXPECT_FALSE(FNfe.ValidarArquivoXmlDestinatario(alterado, &erros));
  EXPECT_THAT(erros.Text(), Not(IsEmpty()));
}

}  // namespace
}  // namespace kel::test
