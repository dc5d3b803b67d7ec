/*
 * Builds the world a host test runs in: a temporary program directory, an environment that points
 * at it, and the library loaded over both. The constructor saves the environment, redirects it,
 * writes the INI files and only then loads the library; the destructor undoes this in reverse,
 * unloading first. Tests reach the exports through Symbol and pass the returned strings to Take,
 * which also frees them. The certificate file and the installation folder are statics shared by
 * every HostProgram of the process.
 */
#include "library/host/HostProgram.h"

#include "kelnfe/Utf16.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kel::host {

namespace fs = std::filesystem;

namespace {

// Each variable the constructor sets must be listed here, since saving and restoring both walk
// this list; one left out would keep its value after the test.
constexpr const char* kEnv[] = {"KELNFE_HOME", "KELNFE_CERTSTORE_CURRENT_USER",
                                "KELNFE_CERTSTORE_LOCAL_MACHINE", "KELNFE_RECORDING_DRIVER_FILE",
                                "LC_ALL", "LC_TIME", "LANG"};

std::string TempFolder() {
  // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
  // real name. The "/" added lets callers join names by plain concatenation.
  std::string pattern = (fs::temp_directory_path() / "kelnfe-host-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  return pattern + "/";
}

// The key of the host's certificate: under ctest the issuer's key of the suite's test PKI (a
// folder of PEM files that ctest names; nothing of the library reads it), else a new one.
EVP_PKEY* HostKey() {
  // A variable that is set but empty counts as unset and leads to a generated key.
  if (const char* pki = std::getenv("KELNFE_TEST_PKI"); pki && *pki) {
    const std::string file = std::string(pki) + "/issuer.key";
    FILE* in = std::fopen(file.c_str(), "r");
    EVP_PKEY* key = in ? PEM_read_PrivateKey(in, nullptr, nullptr, nullptr) : nullptr;
    if (in) std::fclose(in);
    if (!key) throw std::runtime_error("cannot read the test PKI's key " + file);
    return key;
  }
  return EVP_RSA_gen(2048);
}

HostPfx MakePfx() {
  HostPfx pfx;
  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  pfx.File = fs::temp_directory_path() / ("kelnfe-host-" + std::to_string(getpid()) + ".pfx");
  pfx.Password = "senha-do-host";
  pfx.Subject = "CN=EMPRESA HOST LTDA:12345678000195, O=ICP-Brasil, C=BR";
  EVP_PKEY* key = HostKey();
  X509* cert = X509_new();
  // X.509 versions count from zero, so 2 means v3.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 4242);
  ASN1_TIME_set_string(X509_getm_notBefore(cert), "20200101000000Z");
  ASN1_TIME_set_string(X509_getm_notAfter(cert), "20361031120000Z");
  X509_NAME* name = X509_get_subject_name(cert);
  // Entries are added from C to CN, while pfx.Subject spells the same name from CN to C; a change
  // to one needs the same change in the other.
  for (auto [field, value] : {std::pair{"C", "BR"}, {"O", "ICP-Brasil"},
                              {"CN", "EMPRESA HOST LTDA:12345678000195"}})
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // The thumbprint is the SHA-1 of the encoded certificate in uppercase hex: 20 bytes give 40
  // characters, a byte 10 becoming "0A".
  X509_digest(cert, EVP_sha1(), digest, &size);
  char hex[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", digest[i]);
    pfx.Thumbprint += hex;
  }
  PKCS12* p12 = PKCS12_create(pfx.Password.c_str(), "host", key, cert, nullptr, 0, 0, 0, 0, 0);
  FILE* out = std::fopen(pfx.File.c_str(), "wb");
  // The result is kept rather than thrown at once, so that the file, certificate and key are
  // released on failure too.
  const bool written = p12 && out && i2d_PKCS12_fp(out, p12) == 1;
  if (out) std::fclose(out);
  PKCS12_free(p12);
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!written) throw std::runtime_error("could not write the host PKCS#12 file");
  // The atexit handler must be a plain function and can capture nothing, hence the static copy.
  // Being constructed before the handler is registered, it is still alive when the handler runs.
  static const std::string file = pfx.File;
  std::atexit([] { std::remove(file.c_str()); });
  return pfx;
}

// Every key is written twice, bare and with "2": with aPath "normal", NfeConsulta also gives
// NfeConsulta2, whose address ends in normal/NfeConsulta2.asmx.
std::string ServersFile(const std::string& aSection, const std::string& aPath) {
  std::string text = "[" + aSection + "]\r\n";
  for (const char* key : {"NfeStatusServico", "NfeRecepcao", "NfeRetRecepcao", "NfeCancelamento",
                          "NfeInutilizacao", "NfeConsulta", "CadConsulta"})
    for (const char* generation : {"", "2"})
      text += std::string(key) + generation + "=https://127.0.0.1:9/" + aPath + "/" + key +
              generation + ".asmx\r\n";
  return text;
}

}  // namespace

const std::string& HostProgram::Installation() {
  // Read once and kept, because the constructor later points KELNFE_HOME at the temporary folder;
  // the first call has to come before that.
  static const std::string dir = [] {
    const char* home = std::getenv("KELNFE_HOME");
    return home ? std::string(home) + "/" : std::string();
  }();
  return dir;
}

const HostPfx& HostProgram::Pfx() {
  static const HostPfx pfx = MakePfx();
  return pfx;
}

HostProgram::HostProgram(const std::map<std::string, std::string>& aConfig, bool aWriteConfig,
                         const std::string& aHome)
    : FDir(TempFolder()) {
  const std::string installation = Installation();
  for (const char* var : kEnv)
    if (const char* v = std::getenv(var)) FSavedEnv[var] = v;
  setenv("KELNFE_HOME", (aHome.empty() ? FDir : aHome).c_str(), 1);
  setenv("KELNFE_CERTSTORE_CURRENT_USER", (FDir + "store-user").c_str(), 1);
  setenv("KELNFE_CERTSTORE_LOCAL_MACHINE", (FDir + "store-machine").c_str(), 1);
  setenv("KELNFE_RECORDING_DRIVER_FILE", (FDir + "driver.rec").c_str(), 1);
  setenv("LC_ALL", "C", 1);
  fs::create_symlink(KELNFE_RECORDING_DRIVER, FDir + "DanfeKelDriver.so");

  std::map<std::string, std::string> keys = {
      {"Repositorio", "CURRENT_USER_STORE"},
      {"NomeCertificado", Pfx().Subject},
      {"CNPJ", "12345678000195"},
      {"UF", "SP"},
      {"Ambiente", "2"},
      {"VersaoManual", "4.0"},
      {"ValidarEsquema", "0"},
      {"TimeOut", "3000"},
      {"DiretorioTemplates", installation + "Templates/"},
      {"DiretorioEsquemas", installation + "Esquemas/"},
      {"DiretorioLog", LogDir()},
      {"DiretorioXmlDestinatario", DestDir()},
  };
  // Assignment replaces a default. An empty value stays in the map and is skipped below, so
  // {"NomeCertificado", ""} removes that key from all three sections.
  for (const auto& [k, v] : aConfig) keys[k] = v;
  std::string text;
  for (const char* section : {"NFE", "SCAN", "DPEC"}) {
    text += std::string("[") + section + "]\r\n";
    for (const auto& [k, v] : keys)
      if (!v.empty()) text += k + "=" + v + "\r\n";
  }
  if (aWriteConfig) Write("nfeConfig.ini", text);
  Write("nfeServidoresHom.ini", ServersFile("SP", "normal"));
  Write("nfeServidoresHomSCAN.ini", ServersFile("AN", "scan"));

  // Loaded last, as the library learns its program directory from the environment at load.
  FHandle = dlopen(KELNFE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!FHandle) throw std::runtime_error(dlerror());
}

HostProgram::~HostProgram() {
  if (FHandle) dlclose(FHandle);
  for (const char* var : kEnv) {
    auto saved = FSavedEnv.find(var);
    if (saved == FSavedEnv.end())
      unsetenv(var);
    else
      setenv(var, saved->second.c_str(), 1);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(FDir, ignored);
}

void* HostProgram::Symbol(const char* aName) const {
  void* p = dlsym(FHandle, aName);
  // Marks the test as failed without stopping it; the caller still receives the null pointer.
  if (!p) ADD_FAILURE() << "export missing: " << aName;
  return p;
}

void HostProgram::Write(const std::string& aName, const std::string& aBytes) const {
  fs::create_directories(fs::path(FDir + aName).parent_path());
  std::ofstream(FDir + aName, std::ios::binary) << aBytes;
}

std::string HostProgram::Read(const std::string& aName) const {
  // A name starting with "/" is taken as it is, any other below the program directory. A file that
  // cannot be opened reads as an empty string.
  std::ifstream in(aName.starts_with("/") ? aName : FDir + aName, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Records end with 0x1E and their fields with 0x1F: "A", 0x1F, "x=1\r\ny=2", 0x1F, "<n/>" gives
// Command "A", Lines "x=1" and "y=2", and Xml "<n/>". With no recording yet, the list is empty.
std::vector<HostProgram::DriverCall> HostProgram::DriverCalls() const {
  std::vector<DriverCall> calls;
  std::istringstream records(Read("driver.rec"));
  for (std::string record; std::getline(records, record, '\x1e');) {
    std::istringstream fields(record);
    DriverCall call;
    std::string params;
    std::getline(fields, call.Command, '\x1f');
    std::getline(fields, params, '\x1f');
    std::getline(fields, call.Xml, '\0');
    std::istringstream lines(params);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      call.Lines.push_back(line);
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

// The same conversions as the command-line program, another host of the library.
std::u16string U16(const std::string& aText) { return kelnfe::ToUtf16(aText); }

std::string U8(const kelOLECHAR* aText) {
  return aText ? kelnfe::ToUtf8(std::u16string_view(aText)) : std::string();
}

std::string Take(const HostProgram& aProgram, kelBSTR aResult) {
  if (!aResult) return "(null)";
  const uint32_t length = KEL_EXPORT(aProgram, SysStringLen)(aResult);
  // The text is copied before the free, which goes to the library that handed out the string.
  const std::string text = U8(std::u16string(aResult, length).c_str());
  KEL_EXPORT(aProgram, SysFreeString)(aResult);
  return text;
}

std::string Failure(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "(not a std::exception)";
  }
  return "(no failure)";
}

}  // namespace kel::host
