/*
 * Checks XML validation against schema files through two entry points: one finds the schema by the
 * document's own schemaLocation inside a given folder, the other takes a schema file and a
 * namespace URI. Helpers derive broken or relocated documents from one valid fixture, and Raised
 * turns an outcome into text, so whole messages can be compared. Success gives an empty string;
 * schema errors raise with the first error and put the full list in the caller's string. The last
 * tests cover parallel use and the cache of compiled schemas, watched through a compile counter.
 */
#include "foundation/kelXMLUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "foundation/kelException.h"
#include "support/TempDir.h"
#include "support/TextEdit.h"

namespace kel {

namespace {

using test::ReadAll;
using test::Replaced;

// Must end with a slash: file names are appended directly.
const std::string kSchemas = KELNFE_SOURCE_DIR "/resources/Esquemas/vm40/";
const std::string kNFe = "http://www.portalfiscal.inf.br/nfe";

std::string Fixture() { return test::ReadAll(KELNFE_SOURCE_DIR "/tests/support/fixtures/nfe_minimal_valid.xml"); }

// The fixture naming its schema the way the tax authority's documents do.
std::string WithLocation(const std::string& aLocation, const std::string& aText = Fixture()) {
  // schemaLocation is a pair, namespace then file, and aLocation becomes the file half. The tag to
  // replace must match the fixture's text exactly.
  return Replaced(aText, "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">",
                  "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                  "xsi:schemaLocation=\"http://www.portalfiscal.inf.br/nfe " + aLocation + "\">");
}

// Two independent errors: an unexpected element in ide and another in emit.
std::string TwoErrors(std::string aText) {
  // The renamed elements sit in separate parents, so the second error is not hidden by the first.
  aText = Replaced(aText, "<natOp>VENDA DE MERCADORIA</natOp>", "<natOpX>V</natOpX>");
  return Replaced(aText, "<CNPJ>12345678000195</CNPJ>", "<CNPJX>1</CNPJX>");
}

// "Class: message" of the exception raised, "nothing raised" when none is.
std::string Raised(const std::function<void()>& aCall) {
  // ClassName shows the raised type although it is caught by its base. Something that is not an
  // Exception passes through and fails the test.
  try {
    aCall();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "nothing raised";
}

}  // namespace

TEST(SchemaValidation, ValidDocumentGivesAnEmptyListAndLeavesTheCurrentDirectory) {
  const auto before = std::filesystem::current_path();
  // The old text proves that a successful validation empties the caller's list instead of leaving
  // it.
  std::string errors = "old";
  EXPECT_EQ(ValidarXmlEsquemaPasta(WithLocation("nfe_v2.00.xsd"), kSchemas, &errors), "");
  EXPECT_EQ(errors, "");
  errors = "old";
  EXPECT_EQ(ValidarXmlEsquemaArquivo(Fixture(), kNFe, kSchemas + "nfe_v2.00.xsd", &errors), "");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(SchemaValidation, TwoErrorsGiveTwoLinesAndTheFirstInTheMessage) {
  struct Case {
    const char* what;
    std::function<std::string(std::string*)> validate;
  };
  const Case cases[] = {
      {"by the document's location",
       [](std::string* e) { return ValidarXmlEsquemaPasta(WithLocation("nfe_v2.00.xsd", TwoErrors(Fixture())), kSchemas, e); }},
      {"against a file",
       [](std::string* e) { return ValidarXmlEsquemaArquivo(TwoErrors(Fixture()), kNFe, kSchemas + "nfe_v2.00.xsd", e); }},
  };
  for (const Case& c : cases) {
    std::string errors;
    const std::string message = Raised([&] { c.validate(&errors); });
    const size_t first = errors.find("\r\n");
    ASSERT_NE(first, std::string::npos) << c.what << ": " << message;
    const std::string firstLine = errors.substr(0, first);
    const std::string rest = errors.substr(first + 2);
    EXPECT_NE(firstLine.find("natOpX"), std::string::npos) << c.what << ": " << errors;
    EXPECT_NE(rest.find("CNPJX"), std::string::npos) << c.what << ": " << errors;
    // The first CR LF in rest being its last two characters means that exactly one more line
    // follows the first.
    EXPECT_EQ(rest.find("\r\n"), rest.size() - 2) << c.what << ": two lines, " << errors;
    EXPECT_EQ(message, "EkelException: O arquivo contém 1 ou mais erros no de validação de esquema " + firstLine) << c.what;
  }
}

TEST(SchemaValidation, FileValidationChecksTheFileThenTheURI) {
  EXPECT_EQ(Raised([] { ValidarXmlEsquemaArquivo(Fixture(), "", kSchemas + "nfe_v2.00.xsd"); }),
            "EkelCheckParams: URI deve ser informado para realizar a validação de Esquema");
  const std::string missing = kSchemas + "nao_existe.xsd";
  // With the empty URI the missing file is still the reported error, so the file is checked before
  // the URI. kNFe goes in as c_str() because the list needs a single element type.
  for (const std::string uri : {"", kNFe.c_str()})
    EXPECT_EQ(Raised([&] { ValidarXmlEsquemaArquivo(Fixture(), uri, missing); }),
              "EkelFileNotFoundException: Arquivo de esquema: " + missing + " não encontrado.")
        << "URI '" << uri << "'";
  // A schema whose target namespace is another one cannot validate the document for this URI.
  EXPECT_THROW(ValidarXmlEsquemaArquivo(Fixture(), "http://example.invalid/ns", kSchemas + "nfe_v2.00.xsd"), Exception);
}

TEST(SchemaValidation, FolderValidationFailures) {
  test::TempDir dir;
  // This schema exists outside the schema folder: the cases that point to it must fail because of
  // where it lies, not because it is missing.
  dir.Write("segredo.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>");
  struct Case {
    const char* what;
    std::string xml, folder, expected;
  };
  // The missing folder is reported without this prefix; the other cases carry it.
  const std::string prefix = "EkelException: O arquivo contém 1 ou mais erros no de validação de esquema ";
  const Case cases[] = {
      {"folder that does not exist", WithLocation("nfe_v2.00.xsd"), dir.File("nada"),
       "EkelException: Invalid Schema Folder " + dir.File("nada") + ". Directory doesn´t exist."},
      {"document without schema location", Fixture(), kSchemas,
       prefix + "The document names no schema location: no schema to validate it against"},
      {"location for another namespace",
       Replaced(WithLocation("nfe_v2.00.xsd"), "schemaLocation=\"http://www.portalfiscal.inf.br/nfe ", "schemaLocation=\"urn:outro "),
       kSchemas, prefix + "The schema location names no schema for the namespace of the document element"},
      {"schema file missing in the folder", WithLocation("nfe_v9.xsd"), kSchemas,
       prefix + "The schema file named by the document was not found: " + kSchemas + "nfe_v9.xsd"},
      {"location leaving the folder", WithLocation("../" + dir.File("segredo.xsd")), kSchemas,
       prefix + "The schema location is not a file of the schema folder: ../" + dir.File("segredo.xsd")},
      {"absolute location", WithLocation(dir.File("segredo.xsd")), kSchemas,
       prefix + "The schema location is not a file of the schema folder: " + dir.File("segredo.xsd")},
      {"URL location", WithLocation("http://127.0.0.1:9/nfe_v2.00.xsd"), kSchemas,
       prefix + "The schema location is not a file of the schema folder: http://127.0.0.1:9/nfe_v2.00.xsd"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Raised([&] { ValidarXmlEsquemaPasta(c.xml, c.folder); }), c.expected) << c.what;
}

TEST(SchemaValidation, TextThatIsNotXmlNamesTheReasonAndTheSourceLine) {
  // Mode 0 takes the folder entry point and mode 1 the file one; both must report a parse failure
  // in the same way.
  for (int mode = 0; mode < 2; ++mode) {
    const std::string text = "<NFe>\n  <infNFe>\n</NFe>";
    const std::string message = Raised([&] {
      if (mode == 0)
        ValidarXmlEsquemaPasta(text, kSchemas);
      else
        ValidarXmlEsquemaArquivo(text, kNFe, kSchemas + "nfe_v2.00.xsd");
    });
    EXPECT_EQ(message.rfind("Exception: could not load xml ", 0), 0u) << message;
    // The reason is the first error, where the text went wrong, not what followed from it.
    EXPECT_NE(message.find("Opening and ending tag mismatch: infNFe line 2 and NFe (line 3) [</NFe>]"),
              std::string::npos) << message;
  }
}

TEST(SchemaValidation, ThreadsValidateAtOnce) {
  const std::string valid = WithLocation("nfe_v2.00.xsd"), invalid = TwoErrors(valid);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // Valid and invalid documents alternate in each thread, and neighbouring threads start on
        // opposite kinds: of 20 runs, 10 are bad. Results mixed up between threads would show as
        // wrong ones.
        const bool bad = (t + i) % 2 == 0;
        std::string errors;
        try {
          ValidarXmlEsquemaPasta(bad ? invalid : valid, kSchemas, &errors);
          if (bad) ++wrong;
        } catch (const EkelException&) {
          // Wrong if a valid document raises, or if this run's own list lacks the planted error.
          if (!bad || errors.find("natOpX") == std::string::npos) ++wrong;
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A one-element schema of namespace urn:t whose element holds aType.
std::string TinySchema(const std::string& aType) {
  return "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:t\" "
         "elementFormDefault=\"qualified\"><xs:element name=\"a\" type=\"xs:" + aType + "\"/></xs:schema>";
}

TEST(SchemaValidation, CompiledSchemasAreKeptUntilTheFileChanges) {
  test::TempDir dir;
  dir.Write("t.xsd", TinySchema("int"));
  // x is no int but is a string, so the same document turns from invalid to valid with the
  // schema's type.
  const std::string file = dir.File("t.xsd"), text = "<a xmlns=\"urn:t\">x</a>";
  const auto valid = [&] { return Raised([&] { ValidarXmlEsquemaArquivo(text, "urn:t", file); }) == "nothing raised"; };

  // Other tests in the same process may have compiled schemas already, so the counts are taken
  // relative to this one.
  const std::size_t start = SchemaCompileCount();
  EXPECT_FALSE(valid());
  EXPECT_EQ(SchemaCompileCount(), start + 1);
  EXPECT_FALSE(valid()) << "the kept schema gives the same result";
  EXPECT_EQ(SchemaCompileCount(), start + 1) << "a second validation compiles nothing";

  // The rewritten file (later time, other size) is compiled again and its new rule applies.
  dir.Write("t.xsd", TinySchema("string"));
  // Moves the time on by two seconds, so the change shows even where file times are coarse.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(2));
  EXPECT_TRUE(valid());
  EXPECT_EQ(SchemaCompileCount(), start + 2);

  // Only the last 16 files are kept: after 16 others, the first compiles again.
  for (int i = 0; i < 16; ++i) {
    const std::string name = "o" + std::to_string(i) + ".xsd";
    dir.Write(name, TinySchema("string"));
    // Each new name compiles once: 2 so far plus 16 makes 18, and t.xsd, the oldest, drops out.
    ValidarXmlEsquemaArquivo(text, "urn:t", dir.File(name));
  }
  EXPECT_EQ(SchemaCompileCount(), start + 18);
  EXPECT_TRUE(valid());
  EXPECT_EQ(SchemaCompileCount(), start + 19);

  // A schema that does not compile is not kept: each validation reports it again.
  dir.Write("bad.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:t\">"
                       "<xs:element name=\"a\" type=\"xs:nada\"/></xs:schema>");
  for (int i = 0; i < 2; ++i) EXPECT_THROW(ValidarXmlEsquemaArquivo(text, "urn:t", dir.File("bad.xsd")), Exception);
  // Two failed attempts, two compiles: 19 + 2 = 21, so a failed compile counts as well.
  EXPECT_EQ(SchemaCompileCount(), start + 21);
}

}  // namespace kel
