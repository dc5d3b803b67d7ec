// The component's operations on the buyer's files: the builds the answers start, building from
// logs, mailing through the SMTP test server with staged files that never stay, and the check
// of a received file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "component/OperationsFixture.h"
#include "component/kelNFe.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/StringList.h"
#include "recipient/RecipientFixtures.h"
#include "support/MessageOf.h"
#include "support/SmtpTestServer.h"
#include "transport/TransportFixtures.h"

namespace kel {
namespace {

namespace fs = std::filesystem;
using test::Chave;
using test::Digest;
using test::NFeAssinada;

// Serves both as the receipt number given to GerarXmlDestinatarioRecibo and as the name of the
// receipt's own marker in dest/.
const std::string kRecibo = "351000000012345";
// Bare name of the lot log under logs/. Markers carry it, and the operations are given it without
// a folder.
const std::string kLote = "2011-10-31-14-05-10-0-12-env-lot.xml";

// Shared setup for mailing and building: a component pointed at a local SMTP server, with
// recipient, log and working folders under the test's root. A test states its case through the
// files it puts in dest/ and logs/, then looks at what was mailed, what is left in dest/ and
// whether the working folder is empty again.
class DestinatarioTest : public test::OperationsTest {
 protected:
  // The base's SetUp and Load come first, so the settings made here are the ones in force when a
  // test starts.
  void SetUp() override {
    OperationsTest::SetUp();
    Load(FNfe);
    fs::create_directories(DestDir());
    fs::create_directories(LogDir());
    // SetDirTemp below is given a folder that exists: a call that finds no such folder fails, as
    // StagingFollowsNoPlantedLink shows.
    fs::create_directories(Work());
    FNfe.SetDirTemp(Work());
    // Off by default, so a mail carries just the XML; the tests that want the PDF turn it on and
    // name the driver themselves.
    FNfe.SetAnexarDanfePDF(false);
    TkelEmailSettings& m = FNfe.GetEmailSettings();
    m.ServidorSmtp = "127.0.0.1";
    // The server is a member, so it is already constructed and its port known by the time SetUp
    // runs.
    m.Porta = FSmtp.Port();
    m.EmailRemetente = "nfe@emitente.com.br";
    m.EmailDestinatario = "comprador@cliente.com.br";
    m.Assunto = "NF-e";
    m.TimeOut = 10000;
  }
  std::string Work() const { return Root() + "work/"; }
  // A marker is a file without extension, named by an access key or a receipt number, whose text
  // is "env-lot=" and the lot log's name.
  void Marker(const std::string& aNome) const {
    FRoot.Write("dest/" + aNome, "env-lot=" + kLote + "\r\n");
  }
  // Writes one lot log with n invoices and n + 1 markers naming it. With n = 2 dest/ holds
  // Chave(1), Chave(2) and kRecibo. Invoice i is signed with Digest(i), so an answer must quote
  // Digest(i) as its digVal for the two to agree.
  void LoteComMarcadores(int n) const {
    std::vector<std::string> nfes;
    for (int i = 1; i <= n; ++i) {
      nfes.push_back(NFeAssinada(Chave(i), Digest(i)));
      Marker(Chave(i));
    }
    FRoot.Write("logs/" + kLote, test::LogLote(nfes));
    Marker(kRecibo);
  }
  // Counts any entry, links included, and throws if the folder does not exist.
  bool WorkEmpty() const { return fs::is_empty(Work()); }

  // Declared before FNfe, so it is destroyed after it and outlives the component that mails to it.
  test::SmtpTestServer FSmtp;
  TkelNFe FNfe;
};

// One receipt answer settles two invoices differently: the authorised one gets its file, the one
// with cStat 204 gets none and keeps its marker, while the receipt's marker is consumed all the
// same.
TEST_F(DestinatarioTest, AnswersBuildTheFilesOfTheirMarkers) {
  LoteComMarcadores(2);
  FRoot.Write("logs/rec.xml", test::LogRecibo({{Chave(1), "100", Digest(1)}, {Chave(2), "204", ""}}));
  std::vector<std::string> written;
  // The event receives the full path of the file built, so the list shows both how many files were
  // made and where.
  FNfe.SetOnXmlDestinatario([&](const std::string& f) { written.push_back(f); });
  FNfe.GerarXmlDestinatarioRecibo(kRecibo, LogDir() + "rec.xml");
  EXPECT_EQ(written, (std::vector<std::string>{DestDir() + Chave(1) + "-nfe.xml"}));
  EXPECT_TRUE(fs::exists(DestDir() + Chave(2)));
  EXPECT_FALSE(fs::exists(DestDir() + kRecibo));
  EXPECT_EQ(test::MessageOf<EkelCheckParams>([&] { FNfe.GerarXmlDestinatarioRecibo(kRecibo, ""); }),
            "Log de consulta de Recibo não informado");

  // A situation answer for a key without marker builds nothing.
  FRoot.Write("logs/sit.xml", test::LogSituacao({Chave(3), "100", Digest(3)}));
  // The answer is named here without a folder and is looked for among the logs, whereas the
  // receipt call above was given a full path.
  FNfe.GerarXmlDestinatarioConsulta(Chave(3), "sit.xml");
  EXPECT_EQ(written.size(), 1u);
}

// The built file comes back as the return value and nothing is saved in dest/, yet the key's
// marker goes. A maintainer who moves the marker's removal into the saving step would break this.
TEST_F(DestinatarioTest, BuildFromLogsWithoutSavingStillConsumesTheMarker) {
  LoteComMarcadores(1);
  FRoot.Write("logs/sit.xml", test::LogSituacao({Chave(1), "100", Digest(1)}));
  const std::string text = FNfe.GerarXMLEnvioDestinatario(Chave(1), kLote, "sit.xml", "");
  EXPECT_EQ(test::SchemaErrors("procNFe_v2.00.xsd", text), "");
  EXPECT_FALSE(fs::exists(DestDir() + Chave(1)));
  EXPECT_FALSE(fs::exists(DestDir() + Chave(1) + "-nfe.xml"));
  // With neither a situation nor a receipt answer there is no protocol to join to the invoice, so
  // the call raises instead of returning an incomplete file.
  EXPECT_EQ(test::MessageOf<EkelCheckParams>([&] { FNfe.GerarXMLEnvioDestinatario(Chave(1), kLote, "", ""); }),
            "Log de consulta de Recibo não informado");
}

// With no logs named, the call mails what dest/ already holds for the key; with them, it builds
// the file first. Either way the working folder must end empty, also when the call fails.
TEST_F(DestinatarioTest, MailsTheFileOfTheRecipientFolderAndDeletesTheStagedCopy) {
  FRoot.Write("dest/" + Chave(1) + ".xml", "<a>ponto xml</a>");
  FNfe.EnviarNotaDestinatario(Chave(1), "", "");
  FRoot.Write("dest/" + Chave(1) + "-nfe.xml", "<a>nfe</a>");
  FNfe.EnviarNotaDestinatario(Chave(1), "", "");
  ASSERT_EQ(FSmtp.Messages().size(), 2u);
  // Message 1 went out when dest/ had just the .xml file, message 2 when both names were there.
  // Both attach the .xml file's text under the -nfe.xml name.
  for (int m : {1, 2}) {
    EXPECT_EQ(FSmtp.Read(m, "attachments.txt"), Chave(1) + "-nfe.xml\tapplication/xml\tbase64\n");
    EXPECT_EQ(FSmtp.Read(m, Chave(1) + "-nfe.xml"), "<a>ponto xml</a>") << "the .xml file wins";
  }
  EXPECT_TRUE(WorkEmpty());

  // From the logs: the staged file is the built one.
  LoteComMarcadores(2);
  // The answer covers the second invoice of the lot alone, so the build has to pick it by key and
  // not by position.
  FRoot.Write("logs/rec.xml", test::LogRecibo({{Chave(2), "100", Digest(2)}}));
  FNfe.EnviarNotaDestinatario(Chave(2), kLote, "rec.xml");
  ASSERT_EQ(FSmtp.Messages().size(), 3u);
  EXPECT_EQ(test::SchemaErrors("procNFe_v2.00.xsd", FSmtp.Read(3, Chave(2) + "-nfe.xml")), "");
  EXPECT_TRUE(WorkEmpty());

  EXPECT_EQ(test::MessageOf<EkelNFeException>([&] { FNfe.EnviarNotaDestinatario(Chave(9), "", ""); }),
            "Xml da NFe: " + Chave(9) + " na pasta XMLDestinatário não encontrado.");
  // An address without an @ makes the call raise with the address in its text. The message count
  // stays at 3 and no staged copy is left.
  FNfe.GetEmailSettings().EmailDestinatario = "sem-arroba";
  EXPECT_NE(test::MessageOf<Exception>([&] { FNfe.EnviarNotaDestinatario(Chave(1), "", ""); })
                .find("sem-arroba"),
            std::string::npos);
  EXPECT_TRUE(WorkEmpty());
  EXPECT_EQ(FSmtp.Messages().size(), 3u);
}

// With the DANFE asked for, the shipped driver exports the staged file as PDF beside it.
TEST_F(DestinatarioTest, MailsTheDanfeWithTheFile) {
  LoteComMarcadores(1);
  FRoot.Write("logs/rec.xml", test::LogRecibo({{Chave(1), "100", Digest(1)}}));
  FNfe.SetAnexarDanfePDF(true);
  FNfe.GetPrintSettings().DriverDLL = KELNFE_DANFE_DRIVER;
  FNfe.EnviarNotaDestinatario(Chave(1), kLote, "rec.xml");
  ASSERT_EQ(FSmtp.Messages().size(), 1u);
  // The attachments are listed in the order they were added: the XML first, then the PDF, both
  // named after the key.
  EXPECT_EQ(FSmtp.Read(1, "attachments.txt"),
            Chave(1) + "-nfe.xml\tapplication/xml\tbase64\n" + Chave(1) + ".pdf\tapplication/pdf\tbase64\n");
  // rfind with position 0 tests the prefix without searching the rest of the PDF.
  EXPECT_EQ(FSmtp.Read(1, Chave(1) + ".pdf").rfind("%PDF", 0), 0u);
  EXPECT_TRUE(WorkEmpty());
}

// Names another user could guess in the working directory (links to a file of the victim's
// and to a missing one) are never written through: each call stages in a folder of its own.
// A working directory in which no folder can be made fails the call with the reason.
TEST_F(DestinatarioTest, StagingFollowsNoPlantedLink) {
  FRoot.Write("dest/" + Chave(1) + "-nfe.xml", "<a>nota</a>");
  FRoot.Write("vitima.txt", "intacto");
  // The two links carry the names the attachments will have. The first leads to an existing file,
  // whose text would change if written through; the second to a missing one, which would then
  // appear.
  fs::create_symlink(Root() + "vitima.txt", Work() + Chave(1) + "-nfe.xml");
  fs::create_symlink(Root() + "criado-pelo-link.pdf", Work() + Chave(1) + ".pdf");
  FNfe.SetAnexarDanfePDF(true);
  FNfe.GetPrintSettings().DriverDLL = KELNFE_DANFE_DRIVER;
  // The copy is not a DANFE's invoice: the export fails, and the call with it.
  EXPECT_THROW(FNfe.EnviarNotaDestinatario(Chave(1), "", ""), Exception);
  // With the PDF off, the same invoice now goes out, so the earlier failure came from the export
  // and left nothing that blocks a later call.
  FNfe.SetAnexarDanfePDF(false);
  FNfe.EnviarNotaDestinatario(Chave(1), "", "");
  ASSERT_EQ(FSmtp.Messages().size(), 1u);
  EXPECT_EQ(FSmtp.Read(1, Chave(1) + "-nfe.xml"), "<a>nota</a>");
  EXPECT_EQ(FRoot.Read("vitima.txt"), "intacto");
  EXPECT_FALSE(fs::exists(Root() + "criado-pelo-link.pdf"));
  // is_symlink looks at the link itself: it must still be there, neither followed nor replaced by
  // a regular file.
  EXPECT_TRUE(fs::is_symlink(Work() + Chave(1) + "-nfe.xml"));
  // fs::remove deletes the link and not its target. The links have to go before WorkEmpty, which
  // would count them.
  fs::remove(Work() + Chave(1) + "-nfe.xml");
  fs::remove(Work() + Chave(1) + ".pdf");
  EXPECT_TRUE(WorkEmpty());

  // This folder is never created, so making the call's own folder inside it fails, and the message
  // ends with the system's reason.
  FNfe.SetDirTemp(Root() + "sem-pasta/");
  EXPECT_EQ(test::MessageOf<EkelDirNotFoundException>([&] { FNfe.EnviarNotaDestinatario(Chave(1), "", ""); }),
            "Não foi possível criar a pasta de trabalho em " + Root() + "sem-pasta/: No such file or directory");
  EXPECT_EQ(FSmtp.Messages().size(), 1u);
}

// The arguments are the DANFE's PDF, the invoice's XML and a comma-separated list of further
// files. A missing file is reported with its name, and no mail leaves even when the other files
// exist.
TEST_F(DestinatarioTest, AttachmentsAreCheckedBeforeAnythingIsSent) {
  FRoot.Write("danfe.pdf", "%PDF-1.4 danfe");
  FRoot.Write("nota.xml", "<a/>");
  FNfe.EnviarNotaDestinatarioAnexos(Root() + "danfe.pdf", "", "");
  ASSERT_EQ(FSmtp.Messages().size(), 1u);
  EXPECT_EQ(FSmtp.Read(1, "attachments.txt"), "danfe.pdf\tapplication/pdf\tbase64\n");

  const std::string falta = Root() + "falta.pdf";
  EXPECT_EQ(test::MessageOf<EkelFileNotFoundException>([&] { FNfe.EnviarNotaDestinatarioAnexos(falta, "", ""); }),
            "Arquivo: [" + falta + "] PDF da danfe não foi encontrado");
  // The list's first file exists and its second does not: one missing entry is enough to stop the
  // whole mail.
  EXPECT_EQ(test::MessageOf<EkelNFeCheckParams>([&] {
              FNfe.EnviarNotaDestinatarioAnexos("", Root() + "nota.xml", Root() + "danfe.pdf," + falta);
            }),
            "Arquivo " + falta + " não encontrado para anexar ao email.");
  EXPECT_EQ(test::MessageOf<EkelCheckParams>([&] { FNfe.EnviarNotaDestinatarioAnexos("", "", ""); }),
            "É necessário informar pelo menos um arquivo para Anexar no Email");
  EXPECT_EQ(FSmtp.Messages().size(), 1u);
}

// The request and the authority's answer are joined into one cancellation file, which is mailed
// and then removed. Here the event fires for a staged file, so its path lies in the working folder
// and not in dest/.
TEST_F(DestinatarioTest, CancellationFileIsMailedAndNeverLeftStaged) {
  const std::string key = Chave(1);
  const std::string inf = Format(test::TemplateText("vm40", "infcanc_cancelarnf.xml"),
                                 {"ID" + key, "2", key, "135110000000101", "Cancelamento por erro de digitacao"});
  FRoot.Write("ped.xml", Format(test::TemplateText("vm40", "assinar_cancelamento.xml"),
                                {inf, test::PlaceholderSignature("#ID" + key)}));
  FRoot.Write("ret.xml", "<retCancNFe versao=\"2.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infCanc>"
                         "<tpAmb>2</tpAmb><verAplic>SP</verAplic><cStat>101</cStat><xMotivo>Cancelamento "
                         "homologado</xMotivo><cUF>35</cUF><chNFe>" + key + "</chNFe><dhRecbto>2011-10-31T15:00:00"
                         "</dhRecbto><nProt>135110000000202</nProt></infCanc></retCancNFe>");
  // The file is staged in a folder of this call only, private to its user.
  std::vector<std::string> written;
  // Stays 0 if the stat in the event fails, so the 0700 check below fails too instead of passing
  // unnoticed.
  unsigned folderMode = 0;
  // The folder's mode can be read only from inside the event: the staged file exists at that
  // moment, and its folder is gone once the call returns.
  FNfe.SetOnXmlCanDestinatario([&](const std::string& f) {
    written.push_back(f);
    struct stat st {};
    if (::stat(rtl::ExtractFilePath(f).c_str(), &st) == 0) folderMode = st.st_mode & 0777;
  });
  // The address given in the call takes the place of the one in the settings, as the envelope
  // check below confirms.
  FNfe.EnviarNotaCanceladaDestinatario(key, Root() + "ped.xml", Root() + "ret.xml", "outro@cliente.com.br");
  ASSERT_EQ(FSmtp.Messages().size(), 1u);
  EXPECT_EQ(test::SchemaErrors("procCancNFe_v2.00.xsd", FSmtp.Read(1, key + "-can.xml")), "");
  EXPECT_NE(FSmtp.Read(1, "envelope.txt").find("RCPT TO: outro@cliente.com.br"), std::string::npos);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(std::regex_match(written[0], std::regex(Work() + "kelnfe-[A-Za-z0-9]{6}/" + key + "-can\\.xml")))
      << written[0];
  EXPECT_EQ(folderMode, 0700u);
  EXPECT_TRUE(WorkEmpty());

  // Now neither the settings nor the call gives an address, and the request is refused before
  // anything stays staged.
  FNfe.GetEmailSettings().EmailDestinatario.clear();
  EXPECT_EQ(test::MessageOf<EkelNFeEnviarNotaCanceladaDestinatario>([&] {
              FNfe.EnviarNotaCanceladaDestinatario(key, Root() + "ped.xml", Root() + "ret.xml", "");
            }),
            "O endereço de email do destinatário deve ser preenchido antes de executar o envio.");
  EXPECT_TRUE(WorkEmpty());
  // Without file names the cancellation is looked for in dest/. An address is given so that the
  // missing file is what raises.
  EXPECT_EQ(test::MessageOf<EkelNFeException>([&] { FNfe.EnviarNotaCanceladaDestinatario(Chave(5), "", "", "a@b.com"); }),
            "Xml de Cancelamento da NFe: " + Chave(5) + " não foi encontrado na pasta XMLDestinatário.");
  EXPECT_EQ(FSmtp.Messages().size(), 1u);
}

// A file of an invoice really signed by the component passes all three checks; a broken
// signature and a wrong digVal give one message each.
TEST_F(DestinatarioTest, CheckOfASignedFile) {
  const std::string signed_ = FNfe.AssinarNota(InfNFe(1));
  const std::string key = Key(1);
  // The protocol must quote the digest of the real signature, or the comparison of DigestValue
  // with digVal would fail on a good file.
  const std::string digest = TagValue("DigestValue", signed_);
  // Both logs are passed as their text here, not as file names, and no marker was written for the
  // key.
  const std::string file = FNfe.GerarXMLEnvioDestinatario(
      key, test::LogLote({signed_}), test::LogRecibo({{key, "100", digest}}), "");
  rtl::StringList errors;
  EXPECT_TRUE(FNfe.ValidarArquivoXmlDestinatario(file, &errors)) << errors.Text();
  EXPECT_EQ(errors.Count(), 0);

  std::string broken = file;
  broken.replace(broken.find("<xNome>") + 7, 1, "X");  // the signed content changed
  // The digest's first character becomes B if it was A, and A otherwise, so the new digVal is sure
  // to differ.
  broken.replace(broken.find("<digVal>") + 8, 1, digest[0] == 'A' ? "B" : "A");
  EXPECT_FALSE(FNfe.ValidarArquivoXmlDestinatario(broken, &errors));
  ASSERT_EQ(errors.Count(), 2) << errors.Text();
  EXPECT_EQ(errors[1], "O DigestValue da nota assinada, difere do digVal do protocolo processado");
}

// Blank text between elements, as an editor or xmllint --format leaves it: a line break and
// indentation before every tag, except inside an element written empty ("<a></a>").
std::string Reindentado(const std::string& aXml) {
  std::string out;
  int depth = 0;
  for (std::size_t i = 0; i < aXml.size(); ++i) {
    out += aXml[i];
    // Acts only where one tag directly follows another. Text inside an element is copied
    // untouched, since added blanks there would change its value.
    if (aXml[i] != '>' || i + 1 >= aXml.size() || aXml[i + 1] != '<') continue;
    const std::size_t open = aXml.rfind('<', i);
    const bool endTag = aXml[open + 1] == '/', emptyTag = aXml[i - 1] == '/';
    // At most one past the end, where operator[] on a const string yields a null character.
    const bool nextEnd = aXml[i + 2] == '/';
    // Skipping here leaves depth alone for both tags of the pair, so the count stays balanced.
    if (!endTag && !emptyTag && aXml[open + 1] != '?' && nextEnd) continue;  // "<a></a>"
    if (!endTag && !emptyTag && aXml[open + 1] != '?') ++depth;
    // In "<a><b>1</b></a>", depth becomes 1 after <a>, so <b> is indented by two blanks. <b> is
    // followed by text and adds nothing, and its end tag, preceded by text, takes nothing off.
    // </a> then brings depth back to 0 and stands at the margin.
    if (nextEnd) --depth;
    out += "\n" + std::string(static_cast<std::size_t>(std::max(depth, 0)) * 2, ' ');
  }
  return out;
}

// Files as other issuers and mailers hand them on: infNFe with versao before Id, another
// declaration or none, and the whole file re-indented after signing. Each passes all three checks; a
// changed value still fails, indented or not.
TEST_F(DestinatarioTest, CheckOfFilesFromOtherIssuers) {
  const std::string idAttr = "Id=\"NFe" + Key(1) + "\"";
  std::string nota = InfNFe(1);
  // The 14 extra characters are the blank and versao="2.00" that follow Id in the fixture. The
  // swap comes before signing, so the signature is made over this order.
  nota.replace(nota.find(idAttr), idAttr.size() + 14, "versao=\"2.00\" " + idAttr);
  const std::string signed_ = FNfe.AssinarNota(nota);
  ASSERT_NE(signed_.find("<infNFe versao=\"2.00\" " + idAttr), std::string::npos) << signed_;
  const std::string digest = TagValue("DigestValue", signed_);
  const std::string file = FNfe.GerarXMLEnvioDestinatario(
      Key(1), test::LogLote({signed_}), test::LogRecibo({{Key(1), "100", digest}}), "");
  ASSERT_NE(file.find("<infNFe versao=\"2.00\" " + idAttr), std::string::npos) << file;
  ASSERT_EQ(file.rfind("<?xml", 0), 0u);
  const std::string bare = file.substr(file.find("?>") + 2);
  const std::string declared = "<?xml version='1.0' encoding='utf-8' standalone='no'?>\r\n" + bare;
  // The first three shapes differ in their declaration; the last two add blank text between tags
  // after signing.
  for (const std::string& shape : {file, bare, declared, Reindentado(file), Reindentado(declared)}) {
    SCOPED_TRACE(shape.substr(0, 200));
    rtl::StringList errors;
    EXPECT_TRUE(FNfe.ValidarArquivoXmlDestinatario(shape, &errors)) << errors.Text();
    std::string changed = shape;
    changed.replace(changed.find("<xNome>") + 7, 1, "X");
    EXPECT_FALSE(FNfe.ValidarArquivoXmlDestinatario(changed, &errors));
    // One failure exactly: the changed name breaks the signature, while DigestValue and digVal
    // were not touched and still agree.
    ASSERT_EQ(errors.Count(), 1) << errors.Text();
  }
  // Four blanks mean depth 2, infNFe inside NFe inside the root. This proves that the re-indented
  // shapes really differed from the file.
  EXPECT_NE(Reindentado(file).find("\n    <infNFe"), std::string::npos) << Reindentado(file);
}

// The three calls share one list and expect 1, 2 and 2 entries, so a check must replace the list's
// old content and not add to it.
TEST_F(DestinatarioTest, CheckOfAReceivedFileListsEveryFailure) {
  LoteComMarcadores(1);
  const std::string ok = FNfe.GerarXMLEnvioDestinatario(
      Chave(1), kLote, test::LogRecibo({{Chave(1), "100", Digest(1)}}), "");
  rtl::StringList errors;
  // The fixture's signature is a placeholder: it never verifies.
  EXPECT_FALSE(FNfe.ValidarArquivoXmlDestinatario(ok, &errors));
  EXPECT_EQ(errors.Count(), 1) << errors.Text();
  std::string bad = ok;
  // Puts another fixture's digest in the protocol, so the digest comparison fails on top of the
  // signature.
  bad.replace(bad.find("<digVal>" + Digest(1)), 8 + Digest(1).size(), "<digVal>" + Digest(8));
  EXPECT_FALSE(FNfe.ValidarArquivoXmlDestinatario(bad, &errors));
  ASSERT_EQ(errors.Count(), 2) << errors.Text();
  EXPECT_EQ(errors[1], "O DigestValue da nota assinada, difere do digVal do protocolo processado");
  // Text that is no XML fails every check and raises nothing.
  EXPECT_FALSE(FNfe.ValidarArquivoXmlDestinatario("não é XML", &errors));
  EXPECT_EQ(errors.Count(), 2) << errors.Text();  // both digests are empty, so they agree
}

// Against the test authority: the processed lot's answer builds both invoices' files, each
// passing its own check, and the homologated cancellation builds its file.
TEST_F(DestinatarioTest, AnswersOfTheAuthorityBuildTheFiles) {
  // Both invoices are signed in one call and sent as one lot. The test writes no markers or logs
  // itself: sending and querying have to leave what the build needs.
  const std::string notas = FNfe.AssinarNota(InfNFe(1) + InfNFe(2));
  std::vector<std::string> written, cancelled;
  FNfe.SetOnXmlDestinatario([&](const std::string& f) { written.push_back(f); });
  FNfe.SetOnXmlCanDestinatario([&](const std::string& f) { cancelled.push_back(f); });
  const std::string enviado = FNfe.EnviarNF("20", notas);
  ASSERT_EQ(TagValue("cStat", enviado), "103") << enviado;
  // The files are built during this query: cStat 104 means the lot was processed, and the answer
  // carries the protocols.
  const std::string processado = FNfe.ConsultarRecibo(TagValue("nRec", enviado));
  ASSERT_EQ(TagValue("cStat", processado), "104") << processado;

  const std::string key1 = Key(1), key2 = Key(2);
  EXPECT_EQ(written, (std::vector<std::string>{DestDir() + key1 + "-nfe.xml", DestDir() + key2 + "-nfe.xml"}));
  std::vector<std::string> files;
  for (const auto& [name, text] : Markers()) files.push_back(name);
  // Exactly the two invoice files remain, so the markers of the keys and of the receipt are all
  // gone.
  EXPECT_EQ(files, (std::vector<std::string>{key1 + "-nfe.xml", key2 + "-nfe.xml"})) << "markers consumed";
  for (const std::string& key : {key1, key2}) {
    rtl::StringList errors;
    EXPECT_TRUE(FNfe.ValidarArquivoXmlDestinatario(FRoot.Read("dest/" + key + "-nfe.xml"), &errors))
        << key << ": " << errors.Text();
  }

  const std::string cancelado = FNfe.CancelarNF(key1, TagValue("nProt", processado),
                                                "Cancelamento por erro de digitacao");
  ASSERT_EQ(TagValue("cStat", cancelado), "101") << cancelado;
  // Unlike the mailed cancellation, this one is saved in dest/ and stays there.
  EXPECT_EQ(cancelled, (std::vector<std::string>{DestDir() + key1 + "-can.xml"}));
  EXPECT_EQ(test::SchemaErrors("procCancNFe_v2.00.xsd", FRoot.Read("dest/" + key1 + "-can.xml")), "");
}

}  // namespace
}  // namespace kel
