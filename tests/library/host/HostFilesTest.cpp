// Which files each kind of export opens, as a host calls it. inotify reports every open of a
// file, and every listing of a folder, below the folders it watches, whoever opens it (our
// code, libxml2, OpenSSL): the test's program directory holds the configuration, the servers
// files, its own copy of the templates and the schema map, the stores and the log folder, so
// no other test's files show up in it. Looks without an open (stat) are not seen: the export
// bench counts those. Each test runs in a process of its own, as ctest runs them: the library
// learns its program directory once per process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "library/host/HostProgram.h"

namespace kel::host {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// The opens below a folder between two Take calls, as names relative to it; a folder listed
// is its name with a trailing "/".
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& aRoot) : FRoot(fs::path(aRoot).lexically_normal()) {
    FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FFd < 0) throw std::runtime_error("inotify_init1");
    Watch(FRoot);
    for (const auto& e : fs::recursive_directory_iterator(FRoot))
      if (e.is_directory() && !e.is_symlink()) Watch(e.path());
    Take();
  }
  ~OpenWatch() { close(FFd); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // The events queue as the opens happen: once the call has returned, all of its are there.
  std::set<std::string> Take() {
    std::set<std::string> opened;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = read(FFd, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && errno != EAGAIN) ADD_FAILURE() << "inotify read: " << errno;
        break;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (e->mask & IN_Q_OVERFLOW) ADD_FAILURE() << "inotify queue overflow";
        if (!(e->mask & IN_OPEN)) continue;
        const std::string dir = FFolders[e->wd];
        const std::string name = e->len ? e->name : "";
        // A folder's own watch reports its listing without a name; the parent's watch
        // reports it too, with one.
        if (name.empty()) opened.insert(dir.empty() ? "./" : dir + "/");
        else if (!(e->mask & IN_ISDIR)) opened.insert(dir.empty() ? name : dir + "/" + name);
      }
    }
    return opened;
  }

 private:
  void Watch(const fs::path& aFolder) {
    const int wd = inotify_add_watch(FFd, aFolder.c_str(), IN_OPEN);
    if (wd < 0) throw std::runtime_error("inotify_add_watch " + aFolder.string());
    const std::string relative = aFolder.lexically_relative(FRoot).string();
    FFolders[wd] = relative == "." ? std::string() : relative;
  }

  fs::path FRoot;
  int FFd = -1;
  std::map<int, std::string> FFolders;
};

// A program directory with the templates of SP, the conversion's template, the schema map and
// an imported certificate; its exports' configuration as the host tests write it, over aConfig.
class ExportFiles : public ::testing::Test {
 protected:
  void Start(const std::map<std::string, std::string>& aConfig) {
    std::map<std::string, std::string> keys = {{"DiretorioTemplates", "\\Templates"},
                                               {"DiretorioEsquemas", "\\Esquemas"}};
    for (const auto& [k, v] : aConfig) keys[k] = v;
    P = std::make_unique<HostProgram>(keys);
    const std::string from = HostProgram::Installation();
    for (const char* folder : {"Templates/vm40/SP", "Templates/vm40/Conversor"}) {
      fs::create_directories(P->Dir() + folder);
      fs::copy(from + folder, P->Dir() + folder, fs::copy_options::recursive);
    }
    fs::create_directories(P->Dir() + "Esquemas/vm40");
    fs::copy_file(from + "Esquemas/vm40/Mapping.txt", P->Dir() + "Esquemas/vm40/Mapping.txt");
    fs::copy_file(KELNFE_FIXTURES "/km4_rich.txt", P->Dir() + "lote.txt");
    fs::create_directories(P->LogDir());
    fs::create_directories(P->DestDir());
    const HostPfx& pfx = HostProgram::Pfx();
    const std::u16string file = U16(pfx.File), senha = U16(pfx.Password);
    ASSERT_EQ(Take(*P, KEL_EXPORT(*P, ImportarCertificado)(file.c_str(), senha.c_str(), 0)),
              pfx.Thumbprint);
    Settle("store-user/MY");
  }

  // A folder changed just now is listed on every call (its times may not show the next
  // change yet): set back, it is one the process may keep what it found in.
  void Settle(const std::string& aFolder) {
    fs::last_write_time(P->Dir() + aFolder, fs::file_time_type::clock::now() - std::chrono::hours(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }

  // The files the call opens, after a first call: a host calls again and again, and what the
  // process keeps (parsed certificates and INI files) is then in place. Its result is dropped.
  std::set<std::string> Opens(const std::function<kelBSTR()>& aCall) {
    const auto call = [&] {
      try {
        KEL_EXPORT(*P, SysFreeString)(aCall());
      } catch (const std::exception&) {  // a failure opens what it opens as well
      }
    };
    call();
    OpenWatch watch(P->Dir());
    call();
    return watch.Take();
  }

  std::unique_ptr<HostProgram> P;
  const std::u16string data = U16("2011-04-15"), uf = U16("35"), cnpj = U16("12345678000195"),
                       modelo = U16("55"), serie = U16("7"), numero = U16("123"),
                       codigo = U16("12345678"), tpEmis = U16("1");
  std::function<kelBSTR()> chave = [this] {
    return KEL_EXPORT(*P, CalculaChaveNFe)(data.c_str(), uf.c_str(), cnpj.c_str(), modelo.c_str(),
                                           serie.c_str(), numero.c_str(), codigo.c_str(),
                                           tpEmis.c_str());
  };
};

TEST_F(ExportFiles, AccessKeyReadsTheConfigurationOnly) {
  Start({{"NomeCertificado", ""}});
  EXPECT_THAT(Opens(chave), ElementsAre("nfeConfig.ini"));
}

// The key needs no certificate: a configured one is not looked up, and its store not read.
TEST_F(ExportFiles, AccessKeyWithACertificateReadsNoStore) {
  Start({});
  EXPECT_THAT(Opens(chave), ElementsAre("nfeConfig.ini"));
}

// A configuration left as it was is looked at, not read, by the next calls; written again (its
// times set back as they were) it is read again, and what it now says counts.
TEST_F(ExportFiles, ASettledConfigurationIsReadAgainOnlyWhenItChanges) {
  Start({});
  Settle("nfeConfig.ini");
  const std::u16string nota = U16(P->Read(KELNFE_FIXTURES "/nfe_minimal_valid.xml"));
  const std::u16string cfg = U16(P->Config());
  const auto sign = [&] { return KEL_EXPORT(*P, AssinarNota)(nota.c_str(), cfg.c_str(), 1); };
  EXPECT_THAT(Opens(chave), ElementsAre());
  EXPECT_FALSE(Opens(sign).contains("nfeConfig.ini"));

  const std::string text = P->Read(P->Config());
  const std::size_t at = text.find("NomeCertificado=");
  ASSERT_NE(at, std::string::npos);
  const auto before = fs::last_write_time(P->Config());
  P->Write("nfeConfig.ini", text.substr(0, at) + "NomeCertificado=CN=Nenhum" +
                                text.substr(text.find('\r', at)));
  fs::last_write_time(P->Config(), before);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  OpenWatch watch(P->Dir());
  EXPECT_ANY_THROW(KEL_EXPORT(*P, SysFreeString)(sign()));
  EXPECT_TRUE(watch.Take().contains("nfeConfig.ini"));
  EXPECT_ANY_THROW(KEL_EXPORT(*P, SysFreeString)(sign()));
  EXPECT_FALSE(watch.Take().contains("nfeConfig.ini"));
}

// A conversion reads the lot, the lot template (for its version) and the dataset template:
// no store (a certificate is configured), no servers file, no schema.
TEST_F(ExportFiles, ConversionReadsTheLotAndItsTemplatesOnly) {
  Start({});
  const std::u16string lote = U16(P->Dir() + "lote.txt"), cfg = U16(P->Config());
  EXPECT_THAT(Opens([&] {
                return KEL_EXPORT(*P, ConverterLoteParaXml)(lote.c_str(), cfg.c_str(), 1, nullptr);
              }),
              ElementsAre("Templates/vm40/Conversor/NFeDataSets.xml",
                          "Templates/vm40/SP/pedido_enviarnota.xml", "lote.txt", "nfeConfig.ini"));
}

// The templates a conversion reads are kept by the process while each file stays as it was:
// a later call reads the lot and the configuration only, and a template written again (its
// times set back as they were) is read again.
TEST_F(ExportFiles, ConversionKeepsItsTemplatesUntilTheyChange) {
  Start({});
  const std::string dataset = "Templates/vm40/Conversor/NFeDataSets.xml";
  Settle(dataset);
  Settle("Templates/vm40/SP/pedido_enviarnota.xml");
  const std::u16string lote = U16(P->Dir() + "lote.txt"), cfg = U16(P->Config());
  const auto convert = [&] {
    return KEL_EXPORT(*P, ConverterLoteParaXml)(lote.c_str(), cfg.c_str(), 1, nullptr);
  };
  const std::string first = Take(*P, convert());
  EXPECT_THAT(Opens(convert), ElementsAre("lote.txt", "nfeConfig.ini"));

  const auto before = fs::last_write_time(P->Dir() + dataset);
  P->Write(dataset, P->Read(P->Dir() + dataset));
  fs::last_write_time(P->Dir() + dataset, before);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  OpenWatch watch(P->Dir());
  EXPECT_EQ(Take(*P, convert()), first);
  EXPECT_TRUE(watch.Take().contains(dataset));
}

// Signing reads the signing templates: no store (the certificate the first call found, and its
// key, are used again while the store's folder stays as it was), no servers file, no schema map.
TEST_F(ExportFiles, SigningReadsTheSigningTemplatesOnly) {
  Start({});
  const std::u16string nota = U16(P->Read(KELNFE_FIXTURES "/nfe_minimal_valid.xml"));
  const std::u16string cfg = U16(P->Config());
  EXPECT_THAT(Opens([&] { return KEL_EXPORT(*P, AssinarNota)(nota.c_str(), cfg.c_str(), 1); }),
              ElementsAre("Templates/vm40/SP/assinar_nota.xml",
                          "Templates/vm40/SP/signature_info.xml", "nfeConfig.ini"));
}

// A web-service call reads its request templates, the schema map and, for its address, the
// servers file of the environment. The service of this program directory refuses the
// connection: the call fails before anything is logged but the HTTP library's detail of the
// failure, in the exception log. The certificate found by the first call is used again while
// the store's folder stays as it was; a certificate written into the store again has it
// listed again.
TEST_F(ExportFiles, WebServiceCallOpensTheServersFileForItsAddress) {
  Start({});
  const std::u16string cfg = U16(P->Config());
  const auto status = [&] { return KEL_EXPORT(*P, StatusDoServico)(cfg.c_str(), 1); };
  EXPECT_THAT(Opens(status),
              ElementsAre("Esquemas/vm40/Mapping.txt", "Templates/vm40/SP/pedido_status.soap",
                          "Templates/vm40/SP/pedido_status.xml", "nfeConfig.ini",
                          "nfeServidoresHom.ini", "nfe_exception.log"));

  OpenWatch watch(P->Dir());
  const std::u16string file = U16(HostProgram::Pfx().File), senha = U16(HostProgram::Pfx().Password);
  Take(*P, KEL_EXPORT(*P, ImportarCertificado)(file.c_str(), senha.c_str(), 0));
  watch.Take();
  try {
    KEL_EXPORT(*P, SysFreeString)(status());
  } catch (const std::exception&) {  // the service refuses the connection
  }
  EXPECT_TRUE(watch.Take().contains("store-user/MY/"));
}

}  // namespace
}  // namespace kel::host
