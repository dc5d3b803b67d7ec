// The exports as a host sees them: the built library loaded with dlopen (this program links no
// part of it, only the public header), its exports called on 1, 2, 4, 8 and all cores, each
// beside its limit measured in the same run on as many threads: bare RSA-2048 signing with the
// same key for AssinarNota, the converter inside the process (kelnfe_conversion_engine) for
// ConverterLoteParaXml, the per-call target for CalculaChaveNFe; and ExportarDanfe of a 10-item
// note with the shipped models on one thread, beside its target. Prints a Markdown table.
//
//   kelnfe_exports_bench [--seconds S] [--threads 1,2,4,8,15] [--works sign,convert,key,danfe]
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../TxtLot.h"
#include "ThreadRate.h"
#include "library/host/HostProgram.h"

extern char** environ;

namespace {

using kel::host::HostProgram;
using kel::host::U16;
using kel::host::U8;

// The key's and the DANFE's limits are targets, not engines.
constexpr double kKeyTargetMicros = 15;
constexpr double kDanfeTargetPerSecond = 500;

std::string Failure(const HostProgram& aProgram, const char* aExport, kelError& aError) {
  std::string text = std::string(aExport) + ": " + U8(aError.ClassName) + ": " + U8(aError.Message);
  KEL_EXPORT(aProgram, kelFreeError)(&aError);
  return text;
}

// The result's length in UTF-16 units; the result is freed.
std::size_t Consume(const HostProgram& aProgram, kelBSTR aResult) {
  const std::size_t length = KEL_EXPORT(aProgram, SysStringLen)(aResult);
  KEL_EXPORT(aProgram, SysFreeString)(aResult);
  return length;
}

struct Exports {
  const HostProgram& P;
  decltype(&kelc_AssinarNota) Assinar = KEL_EXPORT(P, kelc_AssinarNota);
  decltype(&kelc_ConverterLoteParaXml) Converter = KEL_EXPORT(P, kelc_ConverterLoteParaXml);
  decltype(&kelc_CalculaChaveNFe) Chave = KEL_EXPORT(P, kelc_CalculaChaveNFe);
  std::u16string Config = U16(P.Config());

  std::u16string Convert(const std::string& aLot) const {
    const std::u16string lot = U16(aLot);
    kelBSTR result = nullptr;
    kelError error{};
    if (Converter(lot.c_str(), Config.c_str(), 2, nullptr, &result, &error) != KELNFE_OK)
      throw std::runtime_error(Failure(P, "ConverterLoteParaXml", error));
    std::u16string text(result, KEL_EXPORT(P, SysStringLen)(result));
    KEL_EXPORT(P, SysFreeString)(result);
    return text;
  }
  std::u16string Sign(const std::u16string& aXml) const {
    kelBSTR result = nullptr;
    kelError error{};
    if (Assinar(aXml.c_str(), Config.c_str(), 1, &result, &error) != KELNFE_OK)
      throw std::runtime_error(Failure(P, "AssinarNota", error));
    std::u16string text(result, KEL_EXPORT(P, SysStringLen)(result));
    KEL_EXPORT(P, SysFreeString)(result);
    return text;
  }
  void ConvertFile(const std::u16string& aLot) const {
    kelBSTR result = nullptr;
    kelError error{};
    if (Converter(aLot.c_str(), Config.c_str(), 2, nullptr, &result, &error) != KELNFE_OK)
      throw std::runtime_error(Failure(P, "ConverterLoteParaXml", error));
    Consume(P, result);
  }
  // Each DANFE its own new file (rewriting one would measure the file system's flush).
  void Danfe(const std::u16string& aXml, const std::string& aFile) const {
    static const std::u16string lote = u"1", modelo;
    const std::u16string file = U16(aFile);
    kelError error{};
    if (KEL_EXPORT(P, kelc_ExportarDanfe)(lote.c_str(), aXml.c_str(), modelo.c_str(), 1,
                                          Config.c_str(), file.c_str(), &error) != KELNFE_OK)
      throw std::runtime_error(Failure(P, "ExportarDanfe", error));
  }
  void Key(int aNumber) const {
    static const std::u16string date = u"2011-10-31", uf = u"35", cnpj = u"12345678000195",
                                model = u"55", serie = u"1", code = u"1234", tpEmis = u"1";
    const std::u16string number = U16(std::to_string(aNumber % 999999999 + 1));
    kelBSTR result = nullptr;
    kelError error{};
    if (Chave(date.c_str(), uf.c_str(), cnpj.c_str(), model.c_str(), serie.c_str(), number.c_str(),
              code.c_str(), tpEmis.c_str(), &result, &error) != KELNFE_OK)
      throw std::runtime_error(Failure(P, "CalculaChaveNFe", error));
    Consume(P, result);
  }
};

// The certificate's key, read from the PKCS#12 file the host imports through the library.
std::shared_ptr<EVP_PKEY> PfxKey(const kel::host::HostPfx& aPfx) {
  FILE* in = std::fopen(aPfx.File.c_str(), "rb");
  PKCS12* p12 = in ? d2i_PKCS12_fp(in, nullptr) : nullptr;
  if (in) std::fclose(in);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  const bool parsed = p12 && PKCS12_parse(p12, aPfx.Password.c_str(), &key, &cert, nullptr) == 1;
  PKCS12_free(p12);
  X509_free(cert);
  if (!parsed || !key) throw std::runtime_error("cannot read the key of " + aPfx.File);
  return {key, EVP_PKEY_free};
}

// What a signature costs the key alone: RSA-2048 with SHA-1 over a SignedInfo-sized text. Each
// thread reads the key for itself: OpenSSL blinds the signatures of one RSA key under its lock,
// so threads sharing a key would not show the limit.
struct BareSigner {
  explicit BareSigner(std::shared_ptr<EVP_PKEY> aKey) : Key(std::move(aKey)) {}
  std::shared_ptr<EVP_PKEY> Key;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> Ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  std::string SignedInfo = std::string(620, 'x');
  unsigned char Signature[512] = {};

  long operator()() {
    std::size_t size = sizeof Signature;
    if (EVP_DigestSignInit(Ctx.get(), nullptr, EVP_sha1(), nullptr, Key.get()) != 1 ||
        EVP_DigestSign(Ctx.get(), Signature, &size,
                       reinterpret_cast<const unsigned char*>(SignedInfo.data()),
                       SignedInfo.size()) != 1)
      throw std::runtime_error("bare RSA signing failed");
    return 1;
  }
};

struct EngineFigures {
  double Rate = 0;
  std::size_t Bytes = 0;
  double Cpu = 0;  // microseconds a note
};

// Runs kelnfe_conversion_engine on the lot: notes per second, the output's bytes, the CPU time
// a note.
EngineFigures EngineRate(const std::string& aLot, int aNotes, int aThreads,
                                          double aSeconds) {
  const std::string notes = std::to_string(aNotes), threads = std::to_string(aThreads),
                    seconds = std::to_string(aSeconds);
  std::vector<char*> argv = {const_cast<char*>(KELNFE_CONVERSION_ENGINE),
                             const_cast<char*>(aLot.c_str()), const_cast<char*>(notes.c_str()),
                             const_cast<char*>(threads.c_str()), const_cast<char*>(seconds.c_str()),
                             nullptr};
  // The engine finds its templates in the installation, not in the host's program directory.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "KELNFE_HOME=", 12) != 0) env.emplace_back(*e);
  env.push_back("KELNFE_HOME=" + HostProgram::Installation());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    throw std::runtime_error("the conversion engine failed: " KELNFE_CONVERSION_ENGINE);
  std::istringstream fields(text);
  EngineFigures figures;
  fields >> figures.Rate >> figures.Bytes >> figures.Cpu;
  return figures;
}

struct Row {
  std::string Work;
  int Threads;
  double Rate;       // units per second, all threads together
  double PerCall;    // units a call
  double One;        // the same work's rate on one thread
  std::string Limit;
  double LimitRate;  // 0: no limit; negative: a target in microseconds a call
  double Cpu;        // the threads' CPU time a unit, microseconds
  double LimitCpu;   // the limit's, or the target's time a unit
};

void Print(const std::vector<Row>& aRows) {
  std::printf("\n| work | threads | units/s | per thread | x 1 thread | us a call | limit | limit/s | "
              "fraction | CPU us a unit | fraction by CPU |\n"
              "|---|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|\n");
  for (const Row& r : aRows) {
    const double micros = 1e6 * r.Threads * r.PerCall / r.Rate;
    char limit[64] = "", fraction[32] = "", byCpu[32] = "";
    if (r.LimitRate > 0) {
      std::snprintf(limit, sizeof limit, "%.0f", r.LimitRate);
      std::snprintf(fraction, sizeof fraction, "%.2f", r.Rate / r.LimitRate);
    } else if (r.LimitRate < 0) {
      std::snprintf(limit, sizeof limit, "%.0f us", -r.LimitRate);
      std::snprintf(fraction, sizeof fraction, "%.2f", -r.LimitRate / micros);
    }
    if (r.LimitCpu > 0 && r.Cpu > 0)
      std::snprintf(byCpu, sizeof byCpu, "%.2f", r.LimitCpu / r.Cpu);
    std::printf("| %s | %d | %.0f | %.0f | %.2f | %.1f | %s | %s | %s | %.1f | %s |\n",
                r.Work.c_str(), r.Threads, r.Rate, r.Rate / r.Threads, r.Rate / r.One, micros,
                r.Limit.c_str(), limit, fraction, r.Cpu, byCpu);
  }
}

// The first figure of /proc/loadavg: a table taken on a busy machine says so.
std::string LoadAverage() {
  std::string first;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char buffer[64] = "";
    if (std::fscanf(f, "%63s", buffer) == 1) first = buffer;
    std::fclose(f);
  }
  return first.empty() ? "?" : first;
}

std::vector<int> ThreadCounts(const char* aList) {
  std::vector<int> counts;
  std::istringstream list(aList);
  for (std::string item; std::getline(list, item, ',');) counts.push_back(std::stoi(item));
  return counts;
}

std::vector<std::string> Names(const char* aList) {
  std::vector<std::string> names;
  std::istringstream list(aList);
  for (std::string item; std::getline(list, item, ',');) names.push_back(item);
  return names;
}

int Run(int argc, char** argv) {
  double seconds = 2;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<int> counts = {1, 2, 4, 8, cores};
  // The works measured (bare RSA always, as the limit of signing): a profile of one of them
  // needs the others out of the way.
  std::vector<std::string> works = {"sign", "convert", "key", "danfe"};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::stod(argv[++i]);
    } else if (arg == "--threads" && i + 1 < argc) {
      counts = ThreadCounts(argv[++i]);
    } else if (arg == "--works" && i + 1 < argc) {
      works = Names(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--seconds S] [--threads 1,2,4,8,%d] [--works sign,convert,key,danfe]\n",
                   argv[0], cores);
      return 2;
    }
  }
  if (counts.empty() || counts.front() != 1) counts.insert(counts.begin(), 1);
  const auto want = [&](const char* aWork) {
    return std::find(works.begin(), works.end(), aWork) != works.end();
  };
  // The installation (templates, schemas) is the folder of this program unless told otherwise.
  if (!std::getenv("KELNFE_HOME"))
    setenv("KELNFE_HOME", std::filesystem::read_symlink("/proc/self/exe").parent_path().c_str(), 1);

  const std::string loadAtStart = LoadAverage();
  const HostProgram program;
  // The real print driver instead of the host tests' recording one, with the shipped models.
  std::filesystem::remove(program.Dir() + "DanfeKelDriver.so");
  std::filesystem::create_symlink(KELNFE_DANFE_DRIVER, program.Dir() + "DanfeKelDriver.so");
  const std::string models = HostProgram::Installation() + "Templates/vm40/Danfe/";
  program.Write("nfeConfig.ini", program.Read("nfeConfig.ini") + "[DANFE]\r\nModeloRetrato=" +
                                     models + "retrato.rtm\r\nModeloPaisagem=" + models +
                                     "paisagem.rtm\r\n");
  std::filesystem::create_directory(program.Dir() + "danfe");
  const Exports x{program};
  {
    // The certificate reaches the user's store the way a host puts it there.
    const std::u16string pfx = U16(HostProgram::Pfx().File),
                         password = U16(HostProgram::Pfx().Password);
    kelBSTR thumbprint = nullptr;
    kelError error{};
    if (KEL_EXPORT(program, kelc_ImportarCertificado)(pfx.c_str(), password.c_str(), 2,
                                                      &thumbprint, &error) != KELNFE_OK)
      throw std::runtime_error(Failure(program, "ImportarCertificado", error));
    Consume(program, thumbprint);
  }
  // A store folder changed in the last three seconds is listed on every call (a certificate
  // just added may not show in its times yet); a host imports once, long before it signs.
  const auto imported = std::chrono::steady_clock::now();

  constexpr int kConvertNotes = 100;
  program.Write("lote1.txt", kel::bench::TxtLot(1));
  program.Write("lote10.txt", kel::bench::TxtLot(10));
  program.Write("lote100.txt", kel::bench::TxtLot(kConvertNotes));
  const std::u16string one = x.Convert(program.Dir() + "lote1.txt");
  const std::u16string ten = x.Convert(program.Dir() + "lote10.txt");
  const std::string lot100 = program.Dir() + "lote100.txt";
  const std::u16string lot100Arg = U16(lot100);
  const std::size_t exportBytes = U8(x.Convert(lot100).c_str()).size();

  std::this_thread::sleep_until(imported + std::chrono::milliseconds(3100));

  // One group of rows a work, a row a thread count.
  std::vector<std::vector<Row>> rowsByWork(6);
  Row danfeRow{};
  for (const int t : counts) {
    std::fprintf(stderr, "%d thread(s)...\n", t);
    double rsaCpu = 0, sign1Cpu = 0, sign10Cpu = 0, convertCpu = 0, keysCpu = 0;
    const double rsa = kel::bench::UnitsPerSecond(
        t, seconds, [](int) { return BareSigner(PfxKey(HostProgram::Pfx())); },
        [](BareSigner& s) { return s(); }, &rsaCpu);
    auto exportRate = [&](double& aCpu, auto aCall) {
      return kel::bench::UnitsPerSecond(
          t, seconds, [](int aThread) { return aThread; }, aCall, &aCpu);
    };
    const double sign1 =
        want("sign") ? exportRate(sign1Cpu, [&](int&) { return x.Sign(one), 1L; }) : 0;
    // One core's figure: the DANFE runs on one thread only.
    if (t == 1 && want("danfe")) {
      const std::u16string signed1 = x.Sign(one);
      int n = 0;
      double danfeCpu = 0;
      const double danfe = exportRate(danfeCpu, [&](int&) {
        return x.Danfe(signed1, program.Dir() + "danfe/" + std::to_string(++n) + ".pdf"), 1L;
      });
      danfeRow = {"ExportarDanfe, a 10-item note (DANFEs)", 1, danfe, 1, danfe, "target",
                  kDanfeTargetPerSecond, danfeCpu, 1e6 / kDanfeTargetPerSecond};
    }
    const double sign10 =
        want("sign") ? exportRate(sign10Cpu, [&](int&) { return x.Sign(ten), 10L; }) : 0;
    EngineFigures engine;
    double convert = 0;
    if (want("convert")) {
      engine = EngineRate(lot100, kConvertNotes, t, seconds);
      if (engine.Bytes != exportBytes)
        throw std::runtime_error(
            "the export and the engine converted the lot to different sizes (" +
            std::to_string(exportBytes) + " and " + std::to_string(engine.Bytes) + " bytes)");
      convert = exportRate(convertCpu, [&](int&) {
        return x.ConvertFile(lot100Arg), long{kConvertNotes};
      });
    }
    const double keys = want("key") ? exportRate(keysCpu, [&](int& aThread) {
      return x.Key(aThread += 16), 1L;
    })
                                    : 0;
    const Row found[] = {
        {"bare RSA-2048 (notes)", t, rsa, 1, 0, "", 0, rsaCpu, 0},
        {"AssinarNota, 1 note a call (notes)", t, sign1, 1, 0, "bare RSA-2048", rsa, sign1Cpu,
         rsaCpu},
        {"AssinarNota, 10 notes a call (notes)", t, sign10, 10, 0, "bare RSA-2048", rsa,
         sign10Cpu, rsaCpu},
        {"converter in the process, 100 notes (notes)", t, engine.Rate, kConvertNotes, 0, "", 0,
         engine.Cpu, 0},
        {"ConverterLoteParaXml, 100 notes a call (notes)", t, convert, kConvertNotes, 0,
         "converter in the process", engine.Rate, convertCpu, engine.Cpu},
        {"CalculaChaveNFe (calls)", t, keys, 1, 0, "target", -kKeyTargetMicros, keysCpu,
         kKeyTargetMicros}};
    for (std::size_t w = 0; w < rowsByWork.size(); ++w) {
      rowsByWork[w].push_back(found[w]);
      rowsByWork[w].back().One = rowsByWork[w].front().Rate;
    }
  }
  const std::string loadAtEnd = LoadAverage();
  std::vector<Row> rows;
  for (const auto& work : rowsByWork)
    for (const Row& row : work)
      if (row.Rate > 0) rows.push_back(row);
  if (danfeRow.Rate > 0) rows.push_back(danfeRow);
  Print(rows);
  std::printf("\nLoad average (1 minute) at the start %s, at the end %s, on %d cores.\n",
              loadAtStart.c_str(), loadAtEnd.c_str(), cores);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelnfe_exports_bench: %s\n", e.what());
    return 1;
  }
}
