/*
 * Supplies the transport tests with inputs read from the source tree under KELNFE_SOURCE_DIR and
 * with scratch files written into a caller's TempDir. Templates, the signature block and the
 * sample note are read as text and then filled or cut by plain string searches, so they depend on
 * the exact spelling of the files. LayOutTemplates and WriteServersFile build the folder and
 * address list that a transport object is configured with. SchemaErrors, Joined and FailureOf turn
 * outcomes into strings that a test can compare or print.
 */
#include "transport/TransportFixtures.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kelNFELib.hpp"
#include "platform/rtl/Format.h"
#include "platform/xml/XmlSchema.h"

namespace kel::test {

namespace fs = std::filesystem;

std::string ResourceText(const std::string& aRelative) {
  // Binary mode keeps the line endings as stored, so a filled template has the same bytes as the
  // shipped one.
  std::ifstream in(std::string(KELNFE_SOURCE_DIR) + "/resources/" + aRelative, std::ios::binary);
  if (!in) throw std::runtime_error("missing resource " + aRelative);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string TemplateText(const std::string& aVersion, const std::string& aFile) {
  return ResourceText("Templates/" + aVersion + "/estado/" + aFile);
}

std::string LayOutTemplates(const TempDir& aDir, const std::string& aVersion,
                            const std::string& aUF) {
  const fs::path source = fs::path(KELNFE_SOURCE_DIR) / "resources/Templates" / aVersion / "estado";
  const fs::path target = fs::path(aDir.Path()) / "Templates" / aVersion / aUF;
  fs::create_directories(target);
  for (const auto& e : fs::directory_iterator(source))
    fs::copy_file(e.path(), target / e.path().filename(), fs::copy_options::overwrite_existing);
  // The signature template lies at the root of Templates, outside the version folders, so the loop
  // above does not reach it.
  fs::copy_file(fs::path(KELNFE_SOURCE_DIR) / "resources/Templates/signature_info.xml",
                target / "signature_info.xml", fs::copy_options::overwrite_existing);
  // Plain concatenation, so Path() has to end in a separator. The result stops at the version
  // folder and leaves out the state.
  return aDir.Path() + "Templates/" + aVersion + "/";
}

std::string FixtureNFe() {
  std::ifstream in(std::string(KELNFE_SOURCE_DIR) + "/tests/support/fixtures/nfe_minimal_valid.xml");
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  // The declaration goes because callers embed the note in other XML, where one is allowed only at
  // the very start.
  if (text.rfind("<?xml", 0) == 0) text.erase(0, text.find("?>") + 2);
  while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.erase(0, 1);
  return text;
}

std::string FixtureKey() {
  const std::string nfe = FixtureNFe();
  // The searched text is 7 characters long, which lands just after the NFe prefix; the next 44 are
  // the access key.
  return nfe.substr(nfe.find("Id=\"NFe") + 7, 44);
}

std::string FixtureInfNFe() {
  const std::string nfe = FixtureNFe();
  const auto b = nfe.find("<infNFe");
  // The closing tag is 9 characters long, so the cut includes it.
  const auto e = nfe.find("</infNFe>") + 9;
  return nfe.substr(b, e - b);
}

std::string PlaceholderSignature(const std::string& aReference) {
  std::string s = Format(ResourceText("Templates/signature_info.xml"), {aReference});
  auto fill = [&s](const std::string& aTag, const std::string& aValue) {
    // Only an element written as an empty open and close pair is filled; with any other spelling
    // the text stays as it is.
    const std::string empty = "<" + aTag + "></" + aTag + ">";
    const auto at = s.find(empty);
    if (at != std::string::npos)
      s.replace(at, empty.size(), "<" + aTag + ">" + aValue + "</" + aTag + ">");
  };
  fill("DigestValue", "AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  // 171 characters plus one pad make 172, a multiple of four as base64 requires, and decode to 128
  // bytes.
  fill("SignatureValue", std::string(171, 'A') + "=");
  fill("X509Certificate", std::string(88, 'A'));
  return s;
}

std::string WriteServersFile(const TempDir& aDir, const std::string& aUF, const std::string& aBase) {
  std::string text = "[" + aUF + "]\r\n";
  for (const char* key : {"NfeStatusServico", "NfeRecepcao", "NfeRetRecepcao", "NfeCancelamento",
                          "NfeInutilizacao", "NfeConsulta", "CadConsulta"}) {
    // The key follows aBase directly, so aBase must end in a slash. NfeConsulta gives
    // NfeConsulta.asmx here and NfeConsulta2.asmx on the next line.
    text += std::string(key) + "=" + aBase + key + ".asmx\r\n";
    text += std::string(key) + "2=" + aBase + key + "2.asmx\r\n";
  }
  // Layout 4.00: model 55 under the service's key, model 65 under the key with "_65".
  for (const char* key :
       {"NFeStatusServico4", "NFeAutorizacao4", "NFeRetAutorizacao4", "NFeConsultaProtocolo4",
        "NFeInutilizacao4", "NFeRecepcaoEvento4", "CadConsultaCadastro4"})
    for (const std::string model : {"", "_65"})
      text += std::string(key) + model + "=" + aBase + key + model + ".asmx\r\n";
  aDir.Write("servidores.ini", text);
  return aDir.File("servidores.ini");
}

std::vector<std::string> SchemaErrors(const std::string& aVersion, const std::string& aSchema,
                                      const std::string& aXml) {
  xml::XmlSchema schema;
  const std::string file =
      std::string(KELNFE_SOURCE_DIR) + "/resources/Esquemas/" + aVersion + "/" + aSchema;
  // A schema that does not load comes back as an error entry, so a test that expects an empty list
  // cannot pass by accident.
  if (!schema.Load(file)) return {"schema " + aSchema + ": " + schema.Error()};
  return schema.Validate(aXml);
}

std::string Joined(const std::vector<std::string>& aErrors) {
  std::string r;
  for (const auto& e : aErrors) r += e + "\n";
  return r;
}

std::string FailureOf(const std::function<void()>& aCall, std::string* aClass) {
  try {
    aCall();
  } catch (const Exception& e) {
    // aClass is written only when an Exception is caught. Other exception types pass through to
    // the test framework.
    if (aClass) *aClass = e.ClassName();
    return e.Message();
  }
  return "(no exception)";
}

}  // namespace kel::test
