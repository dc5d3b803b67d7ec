// The buyer's file of a cancellation: the request and the homologated answer joined, and the
// checks of Id, keys and status.
#include "recipient/kelNFeXmlCancelamentoDestinatario.h"

#include <gtest/gtest.h>

#include "foundation/kelException.h"
#include "platform/rtl/Format.h"
#include "recipient/RecipientFixtures.h"
#include "support/MessageOf.h"
#include "transport/TransportFixtures.h"

namespace kel {
namespace {

using test::Chave;

// Builds the request log in two steps: the inner element is filled first, then placed in the
// signed wrapper beside a placeholder signature that refers to "#" plus the same Id. The Id and
// the key are separate arguments so that a case can make them disagree, as "Id of another key"
// does below.
std::string Pedido(const std::string& aId, const std::string& aChave) {
  const std::string inf =
      Format(test::TemplateText("vm40", "infcanc_cancelarnf.xml"),
             {aId, "2", aChave, "135110000000101", "Cancelamento por erro de digitacao na nota"});
  // The declaration and the CRLF ends are there on purpose: the joining test checks that neither
  // is left inside the finished file.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" +
         Format(test::TemplateText("vm40", "assinar_cancelamento.xml"),
                {inf, test::PlaceholderSignature("#" + aId)}) + "\r\n";
}

// Builds the answer log. Only the key and the status vary; the reason text stays "homologado" even
// for status 102, so a refusal can come only from cStat.
std::string Retorno(const std::string& aChave, const std::string& aCStat) {
  return "<?xml version=\"1.0\"?>\r\n<retCancNFe versao=\"2.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
         "<infCanc Id=\"ID135110000000202\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_006j</verAplic><cStat>" +
         aCStat + "</cStat><xMotivo>Cancelamento de NF-e homologado</xMotivo><cUF>35</cUF><chNFe>" +
         aChave + "</chNFe><dhRecbto>2011-10-31T15:00:00</dhRecbto><nProt>135110000000202</nProt>"
         "</infCanc></retCancNFe>\r\n";
}

TEST(XmlCancelamentoDestinatarioTest, JoinsRequestAndAnswerIntoAValidFile) {
  TkelNFeXmlCancelamentoDestinatario b;
  b.SetIdNFe(Chave(1));
  b.SetLogPedCanc(Pedido("ID" + Chave(1), Chave(1)));
  b.SetLogRetCanc(Retorno(Chave(1), "101"));
  b.SetTemplate(test::TemplateText("vm40", "cancxml_dest.xml"));
  const std::string xml = b.GerarXmlCancelamentoDestinatario();
  // An empty list of errors means the file is valid; the XML itself is printed when it is not.
  EXPECT_EQ(test::SchemaErrors("procCancNFe_v2.00.xsd", xml), "") << xml;
  EXPECT_EQ(xml.find("\r\n"), std::string::npos);
  // Searching from position 1 passes over a declaration that opens the file, so only one carried
  // in from the request or the answer fails here.
  EXPECT_EQ(xml.find("<?xml", 1), std::string::npos);
  // The stored answer itself has lost its declaration by now, not just the generated text.
  EXPECT_EQ(b.LogRetCanc().find("<?xml"), std::string::npos);
  // A key already carrying its "ID" prefix is compared as it is.
  b.SetIdNFe("ID" + Chave(1));
  // Only the key was set again, so this also shows that the logs and the template outlast a first
  // generation and that repeating it gives the same text.
  EXPECT_EQ(b.GerarXmlCancelamentoDestinatario(), xml);
}

// A situation answer of a cancelled invoice holds the cancellation's answer after its own status
// and the authorisation's protocol (cStat 100 first in the older shape): the file is built from
// the cancellation's element, the same as from the cancellation's own answer.
TEST(XmlCancelamentoDestinatarioTest, SituationAnswersGiveTheCancellationsFile) {
  const std::string answer = Retorno(Chave(1), "101");
  // Cuts out the bare element, without declaration or line end. 13 is the length of
  // "</retCancNFe>", and subtracting the start turns the end position into the length substr
  // wants.
  const std::string element = answer.substr(answer.find("<retCancNFe"), answer.find("</retCancNFe>") + 13 -
                                                                            answer.find("<retCancNFe"));
  // The protocol repeats the invoice's key but has its own cStat 100 and number 135110000000101,
  // against 101 and 135110000000202 in the cancellation. Taking the first match in the whole text
  // could therefore pick the wrong values.
  const std::string protocol = "<protNFe versao=\"2.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP</verAplic><chNFe>" +
                               Chave(1) + "</chNFe><dhRecbto>2011-10-31T14:00:00</dhRecbto><nProt>135110000000101"
                               "</nProt><digVal>AAAA</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da "
                               "NF-e</xMotivo></infProt></protNFe>";
  std::string inherited = element;  // nested without a namespace of its own
  // The erased length covers the leading space as well, which leaves <retCancNFe versao="2.00">.
  // Once nested, the element takes its namespace from retConsSitNFe.
  inherited.erase(inherited.find(" xmlns="), std::string(" xmlns=\"http://www.portalfiscal.inf.br/nfe\"").size());
  // The first shape has its own status 101 ahead of the protocol; the second has none, so the
  // first cStat met in it is the protocol's 100.
  const std::string situations[] = {
      "<?xml version=\"1.0\"?><retConsSitNFe versao=\"2.01\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
      "<tpAmb>2</tpAmb><verAplic>SP</verAplic><cStat>101</cStat><xMotivo>Cancelamento de NF-e homologado"
      "</xMotivo><cUF>35</cUF><chNFe>" + Chave(1) + "</chNFe>" + protocol + element + "</retConsSitNFe>",
      "<retConsSitNFe versao=\"2.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + protocol + inherited +
          "</retConsSitNFe>",
  };
  TkelNFeXmlCancelamentoDestinatario plain;
  plain.SetIdNFe(Chave(1));
  plain.SetLogPedCanc(Pedido("ID" + Chave(1), Chave(1)));
  plain.SetLogRetCanc(answer);
  plain.SetTemplate(test::TemplateText("vm40", "cancxml_dest.xml"));
  // The reference text comes from the cancellation's own answer, with the same key, request and
  // template as the loop uses.
  const std::string expected = plain.GerarXmlCancelamentoDestinatario();
  for (const std::string& situation : situations) {
    TkelNFeXmlCancelamentoDestinatario b;
    b.SetIdNFe(Chave(1));
    b.SetLogPedCanc(Pedido("ID" + Chave(1), Chave(1)));
    b.SetLogRetCanc(situation);
    b.SetTemplate(test::TemplateText("vm40", "cancxml_dest.xml"));
    const std::string xml = b.GerarXmlCancelamentoDestinatario();
    // The comparison is exact, so neither the protocol around the element nor its missing xmlns
    // may show in the output.
    EXPECT_EQ(xml, expected) << situation;
    EXPECT_EQ(test::SchemaErrors("procCancNFe_v2.00.xsd", xml), "") << xml;
  }
  // A situation answer of an invoice still authorised holds no cancellation.
  TkelNFeXmlCancelamentoDestinatario b;
  // The setter itself refuses this text, before any generation: there is a status and a protocol
  // but no retCancNFe element.
  EXPECT_EQ(test::MessageOf<EkelNFeNotaCanceladaDestinatario>([&] {
              b.SetLogRetCanc("<retConsSitNFe><cStat>100</cStat>" + protocol + "</retConsSitNFe>");
            }),
            "O conteúdo do Log de Retorno de Cancelamento é inválido.");
}

// Each case spoils one input and keeps the others valid, so the expected message can have only one
// cause.
TEST(XmlCancelamentoDestinatarioTest, RefusedRequestsAnswersAndKeys) {
  struct Case {
    const char* Name;
    std::string Key, Request, Answer, Template, Expected;
  } cases[] = {
      {"Id of another key", Chave(1), Pedido("ID" + Chave(2), Chave(1)), Retorno(Chave(1), "101"), "%s%s",
       "ID informado não confere com a chave do log de pedido de cancelamento."},
      {"key with its NFe prefix", "NFe" + Chave(1), Pedido("ID" + Chave(1), Chave(1)),
       Retorno(Chave(1), "101"), "%s%s", "A Chave deve ser composta apenas por Números"},
      {"answer for another key", Chave(1), Pedido("ID" + Chave(1), Chave(1)), Retorno(Chave(2), "101"),
       "%s%s",
       "A chave do log de pedido de cancelamento não confere com a chave do log de retorno de "
       "cancelamento."},
      {"not homologated", Chave(1), Pedido("ID" + Chave(1), Chave(1)), Retorno(Chave(1), "102"), "%s%s",
       "Não se trata de cancelamento de NF-e homologado."},
      {"no template", Chave(1), Pedido("ID" + Chave(1), Chave(1)), Retorno(Chave(1), "101"), "",
       "O arquivo de template não foi configurado."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TkelNFeXmlCancelamentoDestinatario b;
    // The setters run outside MessageOf, so they must accept every value of the table; the
    // cross-checks between key, request, answer and template belong to the generation. An
    // exception thrown here would fail the test.
    b.SetIdNFe(c.Key);
    b.SetLogPedCanc(c.Request);
    b.SetLogRetCanc(c.Answer);
    b.SetTemplate(c.Template);
    EXPECT_EQ(test::MessageOf<EkelNFeNotaCanceladaDestinatario>(
                  [&] { b.GerarXmlCancelamentoDestinatario(); }),
              c.Expected);
  }
  // A log without the expected element is different: its setter throws at once, with a message of
  // its own for each log.
  TkelNFeXmlCancelamentoDestinatario b;
  EXPECT_EQ(test::MessageOf<EkelNFeNotaCanceladaDestinatario>([&] { b.SetLogPedCanc("<cancNFe/>"); }),
            "O conteúdo do Log de pedido de Cancelamento é inválido.");
  // The same object is used after a refused request, and an empty situation answer is refused just
  // like one that holds only an authorisation.
  EXPECT_EQ(test::MessageOf<EkelNFeNotaCanceladaDestinatario>([&] { b.SetLogRetCanc("<retConsSitNFe/>"); }),
            "O conteúdo do Log de Retorno de Cancelamento é inválido.");
}

}  // namespace
}  // namespace kel
