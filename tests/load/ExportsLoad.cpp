/*
 * Builds a fixed table of library calls that many threads can run at once. The constructor loads
 * the program, imports the signing certificate, and stores each call as a closure over texts
 * converted beforehand. Running a closure calls one export and passes its status, result and error
 * to Outcome, which frees them and returns plain text. Comparable then removes the varying times,
 * so outcomes of the same call can be compared. The table and its texts are filled only during
 * construction; after that threads just read them.
 */
#include "load/ExportsLoad.h"

#include <regex>
#include <stdexcept>

#include "support/TestPki.h"

namespace kel::load {

namespace {

// Same 14 keys as the host fixture's servers file, but with addresses supplied by the local
// authority, which can answer.
std::string ServersFile(const test::TestAuthority& aAuthority) {
  std::string text = "[SP]\r\n";
  for (const char* key : {"NfeStatusServico", "NfeRecepcao", "NfeRetRecepcao", "NfeCancelamento",
                          "NfeInutilizacao", "NfeConsulta", "CadConsulta"})
    for (const char* generation : {"", "2"})
      text += std::string(key) + generation + "=" +
              aAuthority.Url("/ws/" + std::string(key) + generation + ".asmx") + "\r\n";
  return text;
}

}  // namespace

ExportsLoad::ExportsLoad() {
  const test::TestPki& pki = test::Pki();
  FProgram = std::make_unique<host::HostProgram>(std::map<std::string, std::string>{
      {"NomeCertificado", pki.Issuer.Subject}, {"TimeOut", "30000"}});
  const host::HostProgram& P = *FProgram;
  // Replaces the file the HostProgram constructor wrote, whose addresses point at port 9 of the
  // local machine.
  P.Write("nfeServidoresHom.ini", ServersFile(FAuthority));

  // The issuer's certificate and key reach the store the way a host puts them there.
  const std::u16string pfx = host::U16(pki.PfxModernFile), password = host::U16(pki.PfxPassword);
  kelBSTR thumbprint = nullptr;
  kelError error{};
  if (KEL_EXPORT(P, kelc_ImportarCertificado)(pfx.c_str(), password.c_str(), 2, &thumbprint,
                                              &error) != KELNFE_OK) {
    // The message is copied before kelFreeError releases it.
    const std::string why = host::U8(error.Message);
    KEL_EXPORT(P, kelFreeError)(&error);
    throw std::runtime_error("the issuer's certificate was not imported: " + why);
  }
  // Called only to free the thumbprint; the text it returns is dropped.
  host::Take(P, thumbprint);

  const kelOLECHAR* date = Text("2011-04-15");
  const kelOLECHAR* uf = Text("35");
  const kelOLECHAR* cnpj = Text("12345678000195");
  const kelOLECHAR* model = Text("55");
  const kelOLECHAR* serie = Text("1");
  const kelOLECHAR* tpEmis = Text("1");
  const kelOLECHAR* cfg = Text(P.Config());
  // Returns a closure that holds the text pointers by value, so the strings behind them must
  // outlive the table. Result and error are locals of each run, so threads share no output
  // variables.
  auto key = [=, this](const kelOLECHAR* aNumber, const kelOLECHAR* aCode) {
    return [=, this] {
      kelBSTR r = nullptr;
      kelError e{};
      const int32_t s = KEL_EXPORT(*FProgram, kelc_CalculaChaveNFe)(
          date, uf, cnpj, model, serie, aNumber, aCode, tpEmis, &r, &e);
      return Outcome(s, r, e);
    };
  };
  auto convert = [=, this](const kelOLECHAR* aLot, int32_t aLayout) {
    return [=, this] {
      kelBSTR r = nullptr;
      kelError e{};
      const int32_t s =
          KEL_EXPORT(*FProgram, kelc_ConverterLoteParaXml)(aLot, cfg, aLayout, nullptr, &r, &e);
      return Outcome(s, r, e);
    };
  };
  auto sign = [=, this](const kelOLECHAR* aLot) {
    return [=, this] {
      kelBSTR r = nullptr;
      kelError e{};
      const int32_t s = KEL_EXPORT(*FProgram, kelc_AssinarNota)(aLot, cfg, 1, &r, &e);
      return Outcome(s, r, e);
    };
  };
  auto status = [=, this](int32_t aTipo) {
    return [=, this] {
      kelBSTR r = nullptr;
      kelError e{};
      const int32_t s = KEL_EXPORT(*FProgram, kelc_StatusDoServico)(cfg, aTipo, &r, &e);
      return Outcome(s, r, e);
    };
  };
  const kelOLECHAR* accented = Text("Emissão às vésperas do Natal: nº 1ª, AÇÚCAR");
  auto accents = [=, this] {
    kelBSTR r = nullptr;
    kelError e{};
    const int32_t s = KEL_EXPORT(*FProgram, kelc_RemoverAcentos)(accented, &r, &e);
    return Outcome(s, r, e);
  };

  const kelOLECHAR* code = Text("12345678");
  // The table comes to 32 entries: 20 keys, the nine-digit code, accents, two conversions each
  // with its signing, four status queries and two with emission type 3.
  for (int n = 1; n <= 20; ++n) FCalls.push_back({"key", key(Text(std::to_string(n)), code)});
  FCalls.push_back({"key with a nine-digit code", key(Text("7"), Text("123456789"))});
  FCalls.push_back({"accents", accents});
  const std::vector<std::pair<const kelOLECHAR*, int32_t>> lots = {
      {Text(KELNFE_FIXTURES "/km4_rich.txt"), 1}, {Text(KELNFE_FIXTURES "/txt_real_2.00.txt"), 2}};
  for (const auto& [lot, layout] : lots) {
    FCalls.push_back({"convert", convert(lot, layout)});
    // Signing is handed what the conversion gives, as on a host's road.
    const std::string converted = convert(lot, layout)();
    // A failed conversion stops construction, so an error text is never handed to signing. On
    // success substr(3) drops the "ok " prefix, and "ok <a/>" leaves "<a/>".
    if (converted.rfind("ok ", 0) != 0) throw std::runtime_error("conversion: " + converted);
    FCalls.push_back({"sign", sign(Text(converted.substr(3)))});
  }
  // The flags are LogsException, then QueriesStatus: these four query the authority, while the two
  // below are marked as writing the exception log.
  for (int i = 0; i < 4; ++i) FCalls.push_back({"status", status(1), false, true});
  for (int i = 0; i < 2; ++i) FCalls.push_back({"status with emission type 3", status(3), true});
}

// A deque does not move its elements on push_back, so pointers handed out earlier stay valid. In a
// vector, growth would move short strings held inside their objects and leave those pointers
// dangling.
const kelOLECHAR* ExportsLoad::Text(const std::string& aUtf8) {
  FTexts.push_back(host::U16(aUtf8));
  return FTexts.back().c_str();
}

// Members go in reverse order of declaration: calls and texts, then the program with its library,
// and only then the authority it talks to.
ExportsLoad::~ExportsLoad() = default;

// Frees whichever side the status says was filled: the result on success, the error otherwise. The
// error's texts are copied before it is released.
std::string ExportsLoad::Outcome(int32_t aStatus, kelBSTR aResult, kelError& aError) const {
  if (aStatus == KELNFE_OK) return "ok " + host::Take(*FProgram, aResult);
  std::string text = host::U8(aError.ClassName) + ": " + host::U8(aError.Message);
  KEL_EXPORT(*FProgram, kelFreeError)(&aError);
  return text;
}

// For example, "<dhRecbto>10:00</dhRecbto>" becomes "<dhRecbto/>". Since [^<]* cannot cross a tag,
// each element is replaced separately.
std::string ExportsLoad::Comparable(const std::string& aOutcome) {
  static const std::regex times("<dhRecbto>[^<]*</dhRecbto>");
  return std::regex_replace(aOutcome, times, "<dhRecbto/>");
}

// With 32 entries, thread 5 starts at 35 % 32 = 3 and moves on one entry per turn. Because 7 and
// 32 share no factor, the first 32 threads all start at different entries; a table whose size is a
// multiple of 7 would bunch them together.
const Call& ExportsLoad::Turn(int aThread, int aIndex) const {
  const std::size_t n = FCalls.size();
  return FCalls[(static_cast<std::size_t>(aThread) * 7 + static_cast<std::size_t>(aIndex)) % n];
}

}  // namespace kel::load
