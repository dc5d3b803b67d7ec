#include "component/OperationsFixture.h"

#include "component/OperationsNotes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "foundation/kelUtils.h"
#include "platform/certstore/CertStore.h"
#include "platform/rtl/DateTime.h"

namespace kel::test {

namespace fs = std::filesystem;

TestAuthority* OperationsTest::FAuthority = nullptr;

// Fills the static in Installation before the first SetUp puts a ProgramDirScope in place.
void OperationsTest::SetUpTestSuite() { Installation(); }

void OperationsTest::TearDownTestSuite() {}

std::string OperationsTest::Installation() {
  // Evaluated at the first call only; later calls return the same folder even while a test's own
  // program directory is in force.
  static const std::string dir = GetProgramDir();
  return dir;
}

void OperationsTest::SetUp() {
  // An authority of the test's own: it keeps the lots, keys and cancellations it was sent.
  FAuthority = new TestAuthority();
  certstore::ResetProcessState();
  certstore::Store store;
  store.Open(2, "MY", certstore::omReadWrite);
  store.AddPem(Pki().Issuer.CertPem, Pki().Issuer.KeyPem);
  fs::create_directories(Root() + "prog");
  FProgram = std::make_unique<ProgramDirScope>(Root() + "prog/");
  // Comes after the authority and the prog folder exist, because ServersFile dereferences
  // FAuthority.
  FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP"));
}

void OperationsTest::TearDown() {
  FProgram.reset();
  certstore::ResetProcessState();
  delete FAuthority;
  FAuthority = nullptr;
}

std::string OperationsTest::ServersFile(const std::string& aUF, const std::string& aBase) const {
  std::string text = "[" + aUF + "]\r\n";
  for (const char* key : {"NfeStatusServico", "NfeRecepcao", "NfeRetRecepcao", "NfeCancelamento",
                          "NfeInutilizacao", "NfeConsulta", "CadConsulta"})
    for (const char* generation : {"", "2"})
      text += std::string(key) + generation + "=" +
              FAuthority->Url(aBase + std::string(key) + generation + ".asmx") + "\r\n";
  // Layout 4.00: model 55 under the service's key, model 65 under the key with "_65".
  for (const char* key :
       {"NFeStatusServico4", "NFeAutorizacao4", "NFeRetAutorizacao4", "NFeConsultaProtocolo4",
        "NFeInutilizacao4", "NFeRecepcaoEvento4", "CadConsultaCadastro4"})
    for (const std::string model : {"", "_65"})
      text +=
          std::string(key) + model + "=" + FAuthority->Url(aBase + key + model + ".asmx") + "\r\n";
  return text;
}

void OperationsTest::Load(TkelCustomNFe& aNfe, const std::map<std::string, std::string>& aKeys,
                          const std::string& aSection) {
  std::map<std::string, std::string> keys = {
      {"NomeCertificado", Pki().Issuer.Subject},
      {"CNPJ", "12345678000195"},
      {"UF", "SP"},
      {"Ambiente", "2"},
      {"VersaoManual", "4.0"},
      {"ValidarEsquema", "1"},
      {"DiretorioTemplates", Installation() + "Templates/"},
      {"DiretorioEsquemas", Installation() + "Esquemas/"},
      {"DiretorioLog", LogDir()},
      {"DiretorioXmlDestinatario", DestDir()},
  };
  // An empty value overrides a default too, and the loop below then leaves the key out: UF given
  // as "" yields a file without UF.
  for (const auto& [k, v] : aKeys) keys[k] = v;
  std::string text = "[" + aSection + "]\r\n";
  for (const auto& [k, v] : keys)
    if (!v.empty()) text += k + "=" + v + "\r\n";
  FRoot.Write("prog/nfeConfig.ini", text);
  aNfe.LoadConfig(Root() + "prog/nfeConfig.ini");
}

std::vector<std::string> OperationsTest::Logs() const {
  std::vector<std::string> names;
  if (!fs::exists(LogDir())) return names;
  for (const auto& e : fs::directory_iterator(LogDir())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // The milliseconds have no leading zeros: compare the stamps as numbers.
    static const std::regex stamp(R"(^(\d+)-(\d+)-(\d+)-(\d+)-(\d+)-(\d+)-(\d+)-)");
    std::smatch ma, mb;
    std::regex_search(a, ma, stamp);
    std::regex_search(b, mb, stamp);
    // Milliseconds 5 and 40 show why text order fails: "40" sorts before "5", while as numbers 5
    // comes first. Equal stamps fall back to the whole name.
    for (int i = 1; i <= 7; ++i) {
      const long x = std::stol(ma[i]), y = std::stol(mb[i]);
      if (x != y) return x < y;
    }
    return a < b;
  });
  return names;
}

std::vector<std::string> OperationsTest::LogKinds() const {
  std::vector<std::string> kinds;
  static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}-\d{1,3}-(.*)\.xml$)");
  for (const auto& name : Logs()) {
    std::smatch m;
    // A stamp ending in "-7-" followed by "20-env-lot.xml" gives "20-env-lot". A name of another
    // shape is kept behind "?", so it shows up in a comparison instead of vanishing.
    kinds.push_back(std::regex_match(name, m, stamp) ? m[1].str() : "?" + name);
  }
  return kinds;
}

std::string OperationsTest::LogText(const std::string& aKind) const {
  const std::string name = LogName(aKind);
  if (name.empty()) return {};
  std::ifstream in(LogDir() + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Pairs names and kinds by index, which holds because both come from Logs in the same order. No
// match and several matches both fail the test and return an empty name.
std::string OperationsTest::LogName(const std::string& aKind) const {
  const std::vector<std::string> names = Logs();
  const std::vector<std::string> kinds = LogKinds();
  std::string found;
  int count = 0;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (kinds[i] == aKind) {
      found = names[i];
      ++count;
    }
  if (count != 1) {
    ADD_FAILURE() << count << " logs of " << aKind;
    return {};
  }
  return found;
}

std::map<std::string, std::string> OperationsTest::Markers() const {
  std::map<std::string, std::string> markers;
  if (!fs::exists(DestDir())) return markers;
  for (const auto& e : fs::directory_iterator(DestDir())) {
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    markers[e.path().filename().string()] = s.str();
  }
  return markers;
}

std::string OperationsTest::CurrentYear(int aOffset) {
  // The remainder wraps at the century and the zero is put back: 2011 with offset -2 gives 9, then
  // "09".
  const int yy = (rtl::DecodeDateTime(rtl::Now()).Year + aOffset) % 100;
  return (yy < 10 ? "0" : "") + std::to_string(yy);
}

std::string OperationsTest::Key(int aNumero, const std::string& aTpEmis) {
  return OperationsKey(aNumero, aTpEmis);
}

std::string OperationsTest::InfNFe(int aNumero, const std::string& aTpEmis,
                                   const std::string& aExtraIde) {
  return OperationsInfNFe(aNumero, aTpEmis, aExtraIde);
}

}  // namespace kel::test
