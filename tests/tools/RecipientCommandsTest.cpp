// kelnfe destinatario as its user runs it: a buyer's file built from logs, files mailed to the
// SMTP test server, a cancellation's file mailed, a received file checked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/rtl/Format.h"
#include "recipient/RecipientFixtures.h"
#include "support/SmtpTestServer.h"
#include "tools/RunKelnfe.h"
#include "transport/TransportFixtures.h"

namespace kel::test {
namespace {

// Each test drives the built program through FHome.Run and judges it by exit status, output, files
// in the home folder and mail caught by FSmtp. Steps within a test build on one another: files
// written early are arguments later, and FSmtp's message count grows with each mailing, so
// inserting or reordering a mailing shifts the expected counts and the numbers passed to Read.
class RecipientCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The port comes from the running server, so FSmtp must exist before this runs.
    // EmailDestinatario is the address a mailing falls back on when no --email is given, and the
    // password is a marker that a test looks for in the error output.
    FHome.Configure({}, "[MAIL]\r\nServidor=127.0.0.1\r\nPorta=" + std::to_string(FSmtp.Port()) +
                            "\r\nEmailRemetente=nfe@emitente.com.br\r\nEmailDestinatario=comprador@cliente.com.br\r\n"
                            "Senha=segredo-do-smtp\r\n");
  }

  SmtpTestServer FSmtp;
  KelnfeHome FHome;
};

TEST_F(RecipientCommandsTest, GerarEnviarAnexosValidar) {
  FHome.Write("logs/lote-env-lot.xml", LogLote({NFeAssinada(Chave(1), Digest(1))}));
  FHome.Write("logs/rec.xml", LogRecibo({{Chave(1), "100", Digest(1)}}));
  Ran r = FHome.Run({"destinatario", "gerar", Chave(1), "--envio", "lote-env-lot.xml", "--recibo", "rec.xml",
                     "--salvar", FHome.File("nota-nfe.xml")});
  // ASSERT rather than EXPECT, because nearly every later step reads the nota-nfe.xml saved here.
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, FHome.File("nota-nfe.xml") + "\n");
  EXPECT_EQ(SchemaErrors("procNFe_v2.00.xsd", FHome.Read("nota-nfe.xml")), "");
  r = FHome.Run({"destinatario", "gerar", Chave(1), "--envio", "lote-env-lot.xml", "--recibo", "rec.xml"});
  // The same XML, its line breaks as a terminal shows them.
  std::string saved = FHome.Read("nota-nfe.xml");
  // The saved file keeps its carriage returns and the printed text has none, so they are dropped
  // from this copy only.
  std::erase(saved, '\r');
  EXPECT_EQ(r.Out, saved) << r.Err;

  // A protocol whose digest is not the invoice's: no buyer's file, the reason, exit 1, whether
  // it was to be saved or printed.
  FHome.Write("logs/rec-outro.xml", LogRecibo({{Chave(1), "100", Digest(2)}}));
  // The invoice was logged with Digest(1) and this receipt carries Digest(2). The second pass has
  // no --salvar, so its file check only confirms that outra-nfe.xml is still absent.
  for (const bool save : {true, false}) {
    std::vector<std::string> args = {"destinatario", "gerar", Chave(1), "--envio", "lote-env-lot.xml",
                                     "--recibo", "rec-outro.xml"};
    if (save) args.insert(args.end(), {"--salvar", FHome.File("outra-nfe.xml")});
    const Ran bad = FHome.Run(args);
    EXPECT_EQ(bad.Status, 1) << save;
    EXPECT_EQ(bad.Out, "") << save;
    EXPECT_NE(bad.Err.find("O digVal encontrado no Xml de Envio"), std::string::npos) << bad.Err;
    EXPECT_NE(access(FHome.File("outra-nfe.xml").c_str(), F_OK), 0) << "written";
  }

  // This mailing is message 1 and the anexos one after it message 2, hence the count of 2 and
  // Read(2, ...) below.
  r = FHome.Run({"destinatario", "enviar", Chave(1), "--envio", "lote-env-lot.xml", "--recibo", "rec.xml"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  FHome.Write("danfe.pdf", "%PDF-1.4 danfe");
  r = FHome.Run({"destinatario", "anexos", "--xml", FHome.File("nota-nfe.xml"), "--pdf", FHome.File("danfe.pdf")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  ASSERT_EQ(FSmtp.Messages().size(), 2u);
  EXPECT_EQ(FSmtp.Read(2, "nota-nfe.xml"), FHome.Read("nota-nfe.xml"));

  r = FHome.Run({"destinatario", "anexos", "--xml", FHome.File("falta.xml"), "--pdf", FHome.File("danfe.pdf")});
  EXPECT_EQ(r.Status, 1);
  // rfind with position 0 can match only at the start, so the error text has to begin with the
  // exception's name.
  EXPECT_EQ(r.Err.rfind("Ekel", 0), 0u) << r.Err;
  EXPECT_NE(r.Err.find("XML da NFe não foi encontrado"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find("segredo-do-smtp"), std::string::npos);

  // The placeholder signature of the fixture does not verify: one failure, exit 1.
  r = FHome.Run({"destinatario", "validar", FHome.File("nota-nfe.xml")});
  EXPECT_EQ(r.Status, 1) << r.Err;
  // One line is printed per failure, so counting newlines counts failures.
  EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << r.Out;
  EXPECT_EQ(r.Out.find('\r'), std::string::npos);

  // The fourth check, the protocol's status: a denial or a cancellation is one more line with
  // its code and text; an authorisation (100, 150) adds none.
  const std::string saved100 = FHome.Read("nota-nfe.xml");
  const std::string authorised = "<cStat>100</cStat>";
  // Without a match, the replace in the loop would get npos as its position and throw.
  ASSERT_NE(saved100.find(authorised), std::string::npos);
  // Every pass edits a fresh copy of saved100. The signature fails each time, so the exit status
  // is always 1 and only the output tells the cases apart: 110 gives two lines, 150 just the
  // signature's one.
  for (const std::string stat : {"110", "101", "150"}) {
    std::string file = saved100;
    file.replace(file.find(authorised), authorised.size(), "<cStat>" + stat + "</cStat>");
    FHome.Write("status-nfe.xml", file);
    r = FHome.Run({"destinatario", "validar", FHome.File("status-nfe.xml")});
    EXPECT_EQ(r.Status, 1) << stat;
    const bool refused = stat != "150";
    EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), refused ? 2 : 1) << stat << r.Out;
    EXPECT_EQ(r.Out.find("O protocolo não autoriza o uso da NF-e: " + stat + " - ") != std::string::npos,
              refused)
        << r.Out;
  }
}

TEST_F(RecipientCommandsTest, CancelamentoBuildsOrMails) {
  const std::string key = Chave(1);
  // The inner element is formatted first and then handed to the outer template. The signature's
  // reference, "#ID" plus the key, must match the "ID" plus key given here.
  const std::string inf = Format(TemplateText("vm40", "infcanc_cancelarnf.xml"),
                                 {"ID" + key, "2", key, "135110000000101", "Cancelamento por erro de digitacao"});
  FHome.Write("ped.xml", Format(TemplateText("vm40", "assinar_cancelamento.xml"), {inf, PlaceholderSignature("#ID" + key)}));
  FHome.Write("ret.xml", "<retCancNFe versao=\"2.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infCanc>"
                         "<tpAmb>2</tpAmb><verAplic>SP</verAplic><cStat>101</cStat><xMotivo>Cancelamento "
                         "homologado</xMotivo><cUF>35</cUF><chNFe>" + key + "</chNFe><dhRecbto>2011-10-31T15:00:00"
                         "</dhRecbto><nProt>135110000000202</nProt></infCanc></retCancNFe>");
  const std::vector<std::string> base = {"destinatario", "cancelamento", key, "--pedido", FHome.File("ped.xml"),
                                         "--retorno", FHome.File("ret.xml")};
  // Copies base on each call, so options from one run do not leak into the next.
  auto with = [&](std::vector<std::string> aMore) {
    std::vector<std::string> args = base;
    args.insert(args.end(), aMore.begin(), aMore.end());
    return FHome.Run(args);
  };
  Ran r = with({});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(SchemaErrors("procCancNFe_v2.00.xsd", r.Out), "");
  // With neither --email nor --enviar the result is only printed. The count of 2 further down
  // relies on this run mailing nothing.
  EXPECT_TRUE(FSmtp.Messages().empty());

  r = with({"--email", "outro@cliente.com.br"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  r = with({"--enviar"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  ASSERT_EQ(FSmtp.Messages().size(), 2u);
  EXPECT_NE(FSmtp.Read(1, "envelope.txt").find("RCPT TO: outro@cliente.com.br"), std::string::npos);
  EXPECT_NE(FSmtp.Read(2, "envelope.txt").find("RCPT TO: comprador@cliente.com.br"), std::string::npos);
  // Mailing and saving together are refused.
  EXPECT_NE(with({"--enviar", "--salvar", FHome.File("x.xml")}).Status, 0);
}

}  // namespace
}  // namespace kel::test
