/*
 * Loads schema files into XmlSchema and validates texts against them, with a signed sample invoice
 * as the valid case and edited copies of it as faulty ones. Load() returns false and leaves the
 * reason in Error(); Validate() returns a list of error texts, empty for a valid document, and
 * raises when no schema is loaded. Several tests hold that loading stays inside the schema's own
 * folder and fetches nothing over the network, which a local Listener checks by counting
 * connections. The fixture shares one loaded invoice schema among its tests.
 */
#include "platform/xml/XmlSchema.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "kelNFELib.hpp"
#include "platform/runtime/Runtime.h"
#include "support/TempDir.h"

namespace kel::xml {

namespace {

namespace fs = std::filesystem;

// Ends in a slash, since file names are appended directly.
const std::string kSchemas = KELNFE_SOURCE_DIR "/resources/Esquemas/vm40/";
const std::string kFixture = KELNFE_SOURCE_DIR "/tests/support/fixtures/nfe_minimal_valid.xml";

std::string ReadAll(const std::string& name) {
  // Binary mode keeps the bytes as they are; a file that cannot be opened gives an empty string.
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fixture with one piece of text replaced; fails the test when the piece is not there.
std::string Edited(const std::string& aFrom, const std::string& aTo) {
  std::string text = ReadAll(kFixture);
  const size_t at = text.find(aFrom);
  EXPECT_NE(at, std::string::npos) << aFrom;
  // Just the first occurrence is replaced; when it is missing the text comes back unedited and the
  // test is already marked as failed.
  if (at != std::string::npos) text.replace(at, aFrom.size(), aTo);
  return text;
}

std::string Joined(const std::vector<std::string>& aErrors) {
  std::string r;
  for (const std::string& e : aErrors) r += e + "\n";
  return r;
}

int LineOf(const std::string& aText, const std::string& aPiece) {
  const size_t at = aText.find(aPiece);
  return at == std::string::npos ? -1 : 1 + static_cast<int>(std::count(aText.begin(), aText.begin() + at, '\n'));
}

// A TCP port on 127.0.0.1 that counts the connections made to it and closes them at once,
// so a fetch that should never happen fails fast and shows.
class Listener {
 public:
  Listener() {
    FFd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one; getsockname then tells which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (FFd < 0 || bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(FFd, 8) != 0 ||
        getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] {
      while (!FStop) {
        // The wait ends after 20 ms at the latest, so the thread sees FStop soon. poll ignores a
        // negative descriptor, so a failed socket just leaves the loop idling.
        pollfd p{FFd, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
          const int c = accept(FFd, nullptr, nullptr);
          if (c >= 0) {
            ++FConnections;
            close(c);
          }
        }
      }
    });
  }
  ~Listener() {
    // Stop and join come before the close; otherwise the thread could poll or accept on a closed
    // or reused descriptor.
    FStop = true;
    FThread.join();
    if (FFd >= 0) close(FFd);
  }
  std::string Url(const std::string& aName) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + "/" + aName;
  }
  int Connections() const { return FConnections; }

 private:
  int FFd = -1;
  int FPort = 0;
  // Like the counter below, written on one thread and read on another, hence atomic.
  std::atomic<bool> FStop{false};
  std::atomic<int> FConnections{0};
  std::thread FThread;
};

class XmlSchemaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Loaded once for the suite; the tests validate with it and read its state but do not load
    // into it, so their order does not matter.
    FNFe = new XmlSchema();
    ASSERT_TRUE(FNFe->Load(kSchemas + "nfe_v2.00.xsd")) << FNFe->Error();
  }
  static void TearDownTestSuite() {
    delete FNFe;
    FNFe = nullptr;
  }
  static XmlSchema* FNFe;
};

XmlSchema* XmlSchemaTest::FNFe = nullptr;

}  // namespace

TEST_F(XmlSchemaTest, MinimalSignedInvoiceIsValid) {
  EXPECT_TRUE(FNFe->Loaded());
  EXPECT_TRUE(FNFe->Error().empty());
  const std::vector<std::string> errors = FNFe->Validate(ReadAll(kFixture));
  EXPECT_TRUE(errors.empty()) << Joined(errors);
}

TEST_F(XmlSchemaTest, ErrorsNameTheElementAndItsLine) {
  struct Case {
    const char* what;
    std::string from, to;
    std::string element;  // the element the first error is about
    std::string mention;  // another text the first error must hold
  };
  const std::string nfe = "{http://www.portalfiscal.inf.br/nfe}";
  // A missing or misplaced element is reported at the element found in its place, with the
  // expected one in the text: without natOp the error is about indPag and mentions natOp.
  const Case cases[] = {
      {"missing mandatory element", "<natOp>VENDA DE MERCADORIA</natOp>", "", nfe + "indPag",
       nfe + "natOp"},
      {"wrong enumeration value", "<tpAmb>2</tpAmb>", "<tpAmb>3</tpAmb>", nfe + "tpAmb", "'3'"},
      {"misplaced element", "<procEmi>0</procEmi>\n      <verProc>kelNFe 0.1</verProc>",
       "<verProc>kelNFe 0.1</verProc>\n      <procEmi>0</procEmi>", nfe + "verProc", nfe + "procEmi"},
      {"signature outside the namespace of the imported schema",
       "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"",
       "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig\"", "{http://www.w3.org/2000/09/xmldsig}Signature",
       "{http://www.w3.org/2000/09/xmldsig#}Signature"},
      {"fixed algorithm of the signature", "xmldsig#rsa-sha1", "xmldsig#rsa-sha256", "SignatureMethod",
       "rsa-sha1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = Edited(c.from, c.to);
    const std::vector<std::string> errors = FNFe->Validate(text);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().find(c.element), std::string::npos) << Joined(errors);
    EXPECT_NE(errors.front().find(c.mention), std::string::npos) << Joined(errors);
    // Cuts the namespace off by starting after the closing brace. A name without a brace, such as
    // SignatureMethod, gives npos, and npos + 1 wraps to 0, so the whole name stays.
    const std::string at = c.element.substr(c.element.find('}') + 1);
    // Taken from the edited text, where the element may have moved.
    const std::string line = "(line " + std::to_string(LineOf(text, "<" + at)) + ")";
    EXPECT_NE(errors.front().find(line), std::string::npos) << Joined(errors) << "want " << line;
  }
}

TEST_F(XmlSchemaTest, EveryErrorIsListedInDocumentOrder) {
  std::string text = Edited("<tpAmb>2</tpAmb>", "<tpAmb>9</tpAmb>");
  // 33 is the length of the whole xNome element, so nothing of it stays; the schema then complains
  // at enderEmit, the element that follows.
  text.replace(text.find("<xNome>EMPRESA TESTE LTDA</xNome>"), 33, "");
  const std::vector<std::string> errors = FNFe->Validate(text);
  ASSERT_GE(errors.size(), 2u) << Joined(errors);
  EXPECT_NE(errors.front().find("tpAmb"), std::string::npos) << Joined(errors);
  EXPECT_NE(errors.back().find("enderEmit"), std::string::npos) << Joined(errors);
}

TEST_F(XmlSchemaTest, TextThatDoesNotParseIsOneError) {
  // An empty text, plain words, an element left open and an undeclared prefix.
  const char* const texts[] = {"", "not xml", "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">\n<infNFe>",
                               "<a:NFe/>"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::vector<std::string> errors = FNFe->Validate(text);
    ASSERT_EQ(errors.size(), 1u) << Joined(errors);
    EXPECT_FALSE(errors.front().empty());
  }
  EXPECT_NE(FNFe->Validate("<NFe>\n<infNFe>\n</NFe>").front().find("line 3"), std::string::npos);
}

TEST(XmlSchema, ValidatingWithoutSchemaRaises) {
  XmlSchema schema;
  EXPECT_FALSE(schema.Loaded());
  EXPECT_THROW(schema.Validate("<a/>"), kel::Exception);
}

TEST(XmlSchema, LoadFailuresLeaveNoSchemaAndSayWhy) {
  test::TempDir dir;
  Listener web;
  const std::string head =
      "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:t\" "
      "xmlns=\"urn:t\" elementFormDefault=\"qualified\">";
  const std::string tail = "<xs:element name=\"t\" type=\"xs:string\"/></xs:schema>";
  // A schema that would load by itself, so a refusal comes from where it lies and not from its
  // content.
  const std::string outside = head + "<xs:element name=\"o\" type=\"xs:string\"/></xs:schema>";
  fs::create_directories(dir.File("esquemas"));
  dir.Write("outside.xsd", outside);
  dir.Write("esquemas/parent.xsd", head + "<xs:include schemaLocation=\"../outside.xsd\"/>" + tail);
  dir.Write("esquemas/absolute.xsd",
            head + "<xs:include schemaLocation=\"" + dir.File("outside.xsd") + "\"/>" + tail);
  dir.Write("esquemas/fileurl.xsd",
            head + "<xs:include schemaLocation=\"file://" + dir.File("outside.xsd") + "\"/>" + tail);
  dir.Write("esquemas/web.xsd",
            head + "<xs:import namespace=\"urn:w\" schemaLocation=\"" + web.Url("w.xsd") + "\"/>" + tail);
  dir.Write("esquemas/notxml.xsd", "this is no schema");
  dir.Write("esquemas/broken.xsd", head + "<xs:element name=\"t\" type=\"naoExiste\"/></xs:schema>");
  dir.Write("esquemas/missing.xsd", head + "<xs:include schemaLocation=\"nada.xsd\"/>" + tail);
  struct Case {
    const char* file;
    const char* reason;  // a text Error() holds
  };
  const Case cases[] = {
      {"esquemas/nao-existe.xsd", "cannot read"},
      {"esquemas/parent.xsd", "outside the schema folder"},
      {"esquemas/absolute.xsd", "outside the schema folder"},
      {"esquemas/fileurl.xsd", "outside the schema folder"},
      {"esquemas/web.xsd", "not a file of the schema folder"},
      {"esquemas/notxml.xsd", "notxml.xsd"},
      {"esquemas/broken.xsd", "naoExiste"},
      {"esquemas/missing.xsd", "nada.xsd"},
  };
  XmlSchema schema;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A good schema is loaded before each case, so that the checks below show a failed load
    // discarding it and not merely an object that was empty all along.
    ASSERT_TRUE(schema.Load(kSchemas + "consStatServ_v2.00.xsd")) << schema.Error();
    EXPECT_FALSE(schema.Load(dir.File(c.file)));
    EXPECT_FALSE(schema.Loaded());
    EXPECT_NE(schema.Error().find(c.reason), std::string::npos) << schema.Error();
  }
  // web.xsd names this listener; a refusal that came after a fetch would count here.
  EXPECT_EQ(web.Connections(), 0);
}

TEST(XmlSchema, FolderRuleHoldsAcrossRuntimeRestarts) {
  // The signature library's start-up sets an entity loader of its own, before or after ours.
  test::TempDir dir;
  fs::create_directories(dir.File("esquemas"));
  dir.Write("outside.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>");
  dir.Write("esquemas/parent.xsd",
            "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
            "<xs:include schemaLocation=\"../outside.xsd\"/></xs:schema>");
  XmlSchema schema;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The second round restarts the runtime while schema still holds the result of the first.
    if (round > 0) runtime::Stop();
    ASSERT_TRUE(runtime::Start()) << runtime::StartError();
    EXPECT_FALSE(schema.Load(dir.File("esquemas/parent.xsd")));
    EXPECT_NE(schema.Error().find("outside the schema folder"), std::string::npos) << schema.Error();
    // An allowed schema must still load after the refusal, or a loader that refuses everything
    // would pass.
    ASSERT_TRUE(schema.Load(kSchemas + "nfe_v2.00.xsd")) << schema.Error();
    EXPECT_TRUE(schema.Validate(ReadAll(kFixture)).empty());
  }
}

TEST(XmlSchema, FolderNamesWithBlanksAndAccentsResolveIncludes) {
  test::TempDir dir;
  const fs::path folder = dir.File("Esquemas de Serviço");
  fs::create_directories(folder);
  // The whole folder is copied, because the invoice schema pulls in others from beside it.
  for (const auto& entry : fs::directory_iterator(kSchemas))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), folder / entry.path().filename());
  XmlSchema schema;
  ASSERT_TRUE(schema.Load((folder / "nfe_v2.00.xsd").string())) << schema.Error();
  EXPECT_TRUE(schema.Validate(ReadAll(kFixture)).empty());
}

TEST_F(XmlSchemaTest, DocumentsLoadNoEntityOrDtd) {
  test::TempDir dir;
  Listener web;
  const std::string secret = "SEGREDO-DO-DISCO-4711";
  dir.Write("secret.txt", secret);
  // If this DTD were read, nome would expand to the secret and CNPJ would gain a default attribute
  // holding it.
  dir.Write("nfe.dtd", "<!ENTITY nome \"" + secret + "\">\n<!ATTLIST CNPJ extra CDATA \"" + secret + "\">");
  const std::string prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string start = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">";
  struct Case {
    const char* what;
    std::string doctype;
    bool useEntity;
  };
  // Each row gives a document type and whether the text then refers to the entity nome. The rows
  // without a reference must validate as if the document type were absent.
  const Case cases[] = {
      {"external entity from a file", "<!DOCTYPE NFe [<!ENTITY nome SYSTEM \"file://" + dir.File("secret.txt") + "\">]>",
       true},
      {"external entity from a URL", "<!DOCTYPE NFe [<!ENTITY nome SYSTEM \"" + web.Url("e.txt") + "\">]>", true},
      {"DTD from a file", "<!DOCTYPE NFe SYSTEM \"" + dir.File("nfe.dtd") + "\">", true},
      {"DTD from a URL", "<!DOCTYPE NFe SYSTEM \"" + web.Url("nfe.dtd") + "\">", false},
      {"parameter entity from a URL", "<!DOCTYPE NFe [<!ENTITY % p SYSTEM \"" + web.Url("p.dtd") + "\"> %p;]>",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The document type goes between the declaration and the root element.
    std::string text = Edited("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + start, prolog + c.doctype + start);
    // Expanded, the text would break the pattern of cNF and be quoted in the error.
    if (c.useEntity) text.replace(text.find("<cNF>12345678</cNF>"), 19, "<cNF>&nome;</cNF>");
    const std::vector<std::string> errors = FNFe->Validate(text);
    EXPECT_EQ(Joined(errors).find(secret), std::string::npos) << Joined(errors);
    // An unexpanded entity leaves the document invalid; a DTD that is not read changes nothing.
    EXPECT_EQ(errors.empty(), !c.useEntity) << Joined(errors);
    if (c.useEntity) {
      // The error quotes the reference by name, so it was left unexpanded.
      EXPECT_NE(Joined(errors).find("&nome;"), std::string::npos) << Joined(errors);
    }
  }
  EXPECT_EQ(web.Connections(), 0);
}

TEST(XmlSchema, SchemasOnTwoThreadsKeepTheirOwnResults) {
  const std::string nfeValid = ReadAll(kFixture);
  const std::string nfeInvalid = Edited("<tpAmb>2</tpAmb>", "<tpAmb>3</tpAmb>");
  const std::string statValid =
      "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"2.00\">"
      "<tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>";
  const std::string statInvalid =
      "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"2.00\">\n"
      "<tpAmb>2</tpAmb>\n<xServ>STATUS</xServ></consStatServ>";

  // One thread's work: it loads its own schema, then validates a good and a bad text 40 times,
  // counting each result that differs from the expected one. Its plain fields need no lock, as one
  // thread uses them until the join.
  struct Worker {
    std::string Schema, Valid, Invalid;
    std::vector<std::string> Expected;
    bool LoadedOk = false;
    int Mismatches = 0;
    void Run() {
      XmlSchema schema;
      LoadedOk = schema.Load(Schema);
      if (!LoadedOk) return;
      for (int i = 0; i < 40; ++i) {
        if (!schema.Validate(Valid).empty()) ++Mismatches;
        // The full list is compared, so an error that strayed over from the other thread's
        // document counts as a mismatch.
        if (schema.Validate(Invalid) != Expected) ++Mismatches;
      }
    }
  };
  // Each thread's expected errors, taken on this thread alone first.
  XmlSchema nfe, stat;
  ASSERT_TRUE(nfe.Load(kSchemas + "nfe_v2.00.xsd"));
  ASSERT_TRUE(stat.Load(kSchemas + "consStatServ_v2.00.xsd"));
  Worker a{kSchemas + "nfe_v2.00.xsd", nfeValid, nfeInvalid, nfe.Validate(nfeInvalid)};
  Worker b{kSchemas + "consStatServ_v2.00.xsd", statValid, statInvalid, stat.Validate(statInvalid)};
  ASSERT_FALSE(a.Expected.empty());
  // statInvalid lacks cUF, so its single error names that element.
  ASSERT_EQ(b.Expected.size(), 1u);
  EXPECT_NE(b.Expected.front().find("cUF"), std::string::npos);

  std::thread ta([&] { a.Run(); });
  std::thread tb([&] { b.Run(); });
  // Joined before the counters are read; earlier reads would race with Run().
  ta.join();
  tb.join();
  EXPECT_TRUE(a.LoadedOk);
  EXPECT_TRUE(b.LoadedOk);
  EXPECT_EQ(a.Mismatches, 0);
  EXPECT_EQ(b.Mismatches, 0);
}

}  // namespace kel::xml
