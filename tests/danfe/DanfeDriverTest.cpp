// The driver's commands: export failures, the viewer and the editor run with an argument
// vector, printing to a real IPP printer (ippeveprinter on loopback), and the library's four
// entries called as the component calls them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <thread>

#include "DanfeDriver.h"
#include "DanfeModel.h"
#include "danfe/DanfeIppPrinter.h"
#include "danfe/DanfeTestSupport.h"
#include "kelNFELib.h"
#include "kelNFELib.hpp"
#include "platform/rtl/DynamicLibrary.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/OleString.h"
#include "platform/rtl/Unicode.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

// Runs the driver's preview, edit, print and export commands against doubles for the outside
// world. Shell scripts record the arguments given to a viewer or editor, and a local IPP printer
// hands each job to a script that stores it. EnvScope points environment variables at these
// doubles and puts the old values back. The printer fixture has to start the D-Bus daemon first
// and publish its address, because a child gets a copy of environ when it is spawned. The last
// test makes the same calls through the entries of the loaded library, with UTF-16 strings.
extern char** environ;

namespace kel::danfe {
namespace {

// A program that writes its arguments, one a line, to aLog and exits with aStatus.
std::string Recorder(const test::TempDir& aDir, const std::string& aName, const std::string& aLog,
                     int aStatus = 0) {
  // Quoting "$@" keeps an argument with spaces on one line. The redirection belongs to the whole
  // loop, so every run truncates the log and it shows the last run only.
  aDir.Write(aName, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + aLog + "'\nexit " +
                        std::to_string(aStatus) + "\n");
  ::chmod(aDir.File(aName).c_str(), 0700);
  return aDir.File(aName);
}

// The newline that ends the last line adds no empty element, so a log of one argument gives a
// vector of one; empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& aText) {
  std::vector<std::string> out;
  std::istringstream in(aText);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(DanfeDriver, ExportFailuresAreClearAndWriteNothing) {
  test::TempDir dir;
  const std::string xml = test::AsProc(test::NormalInf());
  // Three targets that cannot be written: no name at all, a file in a folder that does not exist,
  // and a path that is itself a folder.
  const struct {
    std::string SalvarComo;
    const char* Says;
  } cases[] = {
      {"", "SalvarComo"},
      {dir.File("no/such/folder/d.pdf"), "não existe"},
      {dir.Path(), "Não foi possível gravar"},
  };
  for (const auto& c : cases) {
    DanfeParams p;
    p.SalvarComo = c.SalvarComo;
    const std::string m = Message([&] { DanfeDriver(p).Exportar(xml); });
    EXPECT_NE(m.find(c.Says), std::string::npos) << c.SalvarComo << ": " << m;
  }
  // Here the target is writable and the XML is broken, so the failure must come before a file is
  // left behind.
  DanfeParams p;
  p.SalvarComo = dir.File("d.pdf");
  EXPECT_NE(Message([&] { DanfeDriver(p).Exportar("<nfe"); }).find("inválido"), std::string::npos);
  EXPECT_FALSE(rtl::FileExists(dir.File("d.pdf")));
}

// An export to a full disk fails with the system's reason and leaves the PDF that was there
// as it was, with no temporary file beside it.
TEST(DanfeDriver, AnExportToAFullDiskKeepsThePdfThatWasThere) {
  test::SmallDisk disk;
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string antigo = "%PDF-1.4 o DANFE de ontem";
  ASSERT_TRUE(rtl::WriteFileBytes(disk.File("d.pdf"), antigo));
  std::ofstream(disk.File("cheio")) << test::SmallDisk::TooBig();  // fills the disk
  DanfeParams p;
  p.SalvarComo = disk.File("d.pdf");
  const std::string m = Message([&] { DanfeDriver(p).Exportar(test::AsProc(test::NormalInf())); });
  EXPECT_NE(m.find(std::string("Não foi possível gravar o DANFE em ") + disk.File("d.pdf") + ": " +
                   std::strerror(ENOSPC)),
            std::string::npos)
      << m;
  std::string agora;
  ASSERT_TRUE(rtl::ReadFileBytes(disk.File("d.pdf"), agora));
  EXPECT_EQ(agora, antigo);
  std::vector<std::string> nomes;
  for (const auto& e : std::filesystem::directory_iterator(disk.Path())) nomes.push_back(e.path().filename());
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(nomes, (std::vector<std::string>{"cheio", "d.pdf"}));
}

// The viewer named by $KELNFE_VIEWER is a command with its own arguments; the preview it was
// given (a private PDF) is gone once it has exited, whatever its status. xdg-open may return
// before the viewer it starts has read the file: that file stays.
TEST(DanfeDriver, PreviewOpensATemporaryPdfWithTheViewer) {
  test::TempDir dir;
  EnvScope tmp("TMPDIR", dir.Path());
  // The viewer keeps what it was shown: its arguments, the file's first bytes and mode.
  dir.Write("viewer.sh", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + dir.File("viewer.log") +
                             "'\nfor f; do :; done\nhead -c 5 \"$f\" > '" + dir.File("seen.txt") +
                             "'\nstat -c %a \"$f\" >> '" + dir.File("seen.txt") + "'\n");
  ::chmod(dir.File("viewer.sh").c_str(), 0700);
  EnvScope viewer("KELNFE_VIEWER", dir.File("viewer.sh") + "  --page-label 1\t--fullscreen");
  const std::string file = DanfeDriver(DanfeParams{}).Visualizar(test::AsProc(test::NormalInf()));
  EXPECT_EQ(Lines(dir.Read("viewer.log")),
            (std::vector<std::string>{"--page-label", "1", "--fullscreen", file}));
  EXPECT_EQ(file.rfind(dir.Path() + "danfe-", 0), 0u) << file;
  EXPECT_EQ(dir.Read("seen.txt"), "%PDF-600\n");
  EXPECT_FALSE(rtl::FileExists(file)) << "the preview stays after the viewer has exited";

  EnvScope failing("KELNFE_VIEWER", Recorder(dir, "bad.sh", dir.File("bad.log"), 3));
  EXPECT_NE(Message([&] { DanfeDriver(DanfeParams{}).Visualizar(test::AsProc(test::NormalInf())); })
                .find("código 3"),
            std::string::npos);
  EXPECT_FALSE(rtl::FileExists(Lines(dir.Read("bad.log")).at(0)));
  EnvScope missing("KELNFE_VIEWER", dir.File("no-such-viewer") + " --x");
  EXPECT_NE(Message([&] { DanfeDriver(DanfeParams{}).Visualizar(test::AsProc(test::NormalInf())); })
                .find("Não foi possível executar " + dir.File("no-such-viewer") + ":"),
            std::string::npos);

  ASSERT_TRUE(rtl::ForceDirectories(dir.File("bin")));
  Recorder(dir, "bin/xdg-open", dir.File("xdg.log"));
  EnvScope path("PATH", dir.File("bin") + ":" + std::getenv("PATH"));
  for (const char* blank : {"", "  "}) {
    EnvScope none("KELNFE_VIEWER", blank);
    const std::string handed = DanfeDriver(DanfeParams{}).Visualizar(test::AsProc(test::NormalInf()));
    EXPECT_EQ(Lines(dir.Read("xdg.log")), std::vector<std::string>{handed});
    EXPECT_TRUE(rtl::FileExists(handed));
  }
}

TEST(DanfeDriver, EditOpensTheModelOfTheInvoicesOrientationWritingItFirst) {
  test::TempDir dir;
  // The variable holds a command with an option. The log later shows --wait and the model as two
  // arguments, so the text is split into words and the file name is added last.
  EnvScope editor("EDITOR", Recorder(dir, "editor.sh", dir.File("editor.log")) + " --wait");
  ::unsetenv("VISUAL");
  DanfeParams p;
  p.ModeloRetrato = dir.File("retrato.rtm");
  p.ModeloPaisagem = dir.File("paisagem.rtm");
  // retrato.rtm does not exist yet; Editar creates it before starting the editor and returns its
  // path.
  EXPECT_EQ(DanfeDriver(p).Editar(test::AsNFe(test::NormalInf())), p.ModeloRetrato);
  EXPECT_EQ(Lines(dir.Read("editor.log")), (std::vector<std::string>{"--wait", p.ModeloRetrato}));
  std::string aviso;
  // The created file must load without a warning and have the same text as the built-in portrait
  // model, so the user starts editing from the defaults.
  EXPECT_EQ(TextoModelo(CarregarModelo(p.ModeloRetrato, false, aviso)), TextoModelo(ModeloInterno(false)));
  EXPECT_EQ(aviso, "");
  // A landscape note opens the landscape model; $VISUAL wins over $EDITOR; a model that
  // exists is left as it is.
  dir.Write("paisagem.rtm", "; meu modelo\n");
  // EDITOR is still set at this point, so a line in visual.log proves which of the two variables
  // was used.
  EnvScope visual("VISUAL", Recorder(dir, "visual.sh", dir.File("visual.log")));
  // tpImp 2 marks the note as landscape, which makes Editar choose ModeloPaisagem.
  const std::string paisagem = test::Rekeyed(test::WithTag(test::NormalInf(), "tpImp", "2"));
  EXPECT_EQ(DanfeDriver(p).Editar(test::AsNFe(paisagem)), p.ModeloPaisagem);
  EXPECT_EQ(Lines(dir.Read("visual.log")), std::vector<std::string>{p.ModeloPaisagem});
  EXPECT_EQ(dir.Read("paisagem.rtm"), "; meu modelo\n");
  // Empty XML selects the portrait model; with no name for it there is nothing to open, and the
  // message names the missing parameter.
  p.ModeloRetrato.clear();
  EXPECT_NE(Message([&] { DanfeDriver(p).Editar(""); }).find("ModeloRetrato"), std::string::npos);
  // The component's Windows name of a model still to be made lands in the installation's
  // folder, whatever its letter case.
  ASSERT_TRUE(rtl::ForceDirectories(dir.File("home/templates/vm40/danfe")));
  test::ProgramDirScope home(dir.File("home"));
  // Backslashes and capitals differ from the folders made above. The result must use the names
  // found on disk, not create a second tree beside them.
  p.ModeloRetrato = "Templates\\Vm40\\Danfe\\novo.rtm";
  EXPECT_EQ(DanfeDriver(p).Editar(""), dir.File("home/templates/vm40/danfe/novo.rtm"));
  EXPECT_TRUE(rtl::FileExists(dir.File("home/templates/vm40/danfe/novo.rtm")));
}

TEST_F(IppPrinter, TheJobArrivesAsAPdfWithTheCopiesAsked) {
  DanfeParams p = DanfeParams::Parse("QtdeCopias=2\r\nImpressora=" + Uri + "\r\n");
  DanfeDriver(p).Imprimir(test::AsProc(test::NormalInf()));
  // Printing is asynchronous, so this call also serves as the wait: job.pdf may be read only after
  // it returns.
  EXPECT_EQ(JobEnv(), "CONTENT_TYPE=application/pdf\nIPP_COPIES=2\n");
  std::string pdf;
  ASSERT_TRUE(rtl::ReadFileBytes(Dir.File("job.pdf"), pdf));
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_NE(test::PdfText(Dir.File("job.pdf")).find("EMPRESA TESTE LTDA"), std::string::npos);
}

TEST_F(IppPrinter, UnknownOrUnreachablePrintersFail) {
  // No CUPS server is reached from the tests: its socket is one that does not exist.
  EnvScope server("CUPS_SERVER", Dir.File("no-cups.sock"));
  // The same valid note is used for a queue name nobody has, for the default printer (empty name)
  // and for a port that was just released and has no listener.
  const std::string xml = test::AsProc(test::NormalInf());
  for (const std::string& impressora :
       {std::string("ImpressoraQueNaoExiste"), std::string(""), "ipp://127.0.0.1:" + std::to_string(FreePort()) + "/ipp/print"}) {
    DanfeParams p;
    p.Impressora = impressora;
    const std::string m = Message([&] { DanfeDriver(p).Imprimir(xml); });
    // An empty name would be found in any message, so for that case the words for the default
    // printer are looked for instead.
    EXPECT_NE(m.find(impressora.empty() ? "impressora padrão" : impressora), std::string::npos) << m;
  }
}

// The component's view: the library loaded by its Windows name, entries called with OLE
// strings, failures caught as the library's exceptions.
TEST(DanfeKelDriver, TheFourEntriesRunAndRaiseTheLibrarysExceptions) {
  test::TempDir dir;
  test::ProgramDirScope scope(KELNFE_DRIVER_DIR);
  rtl::DynamicLibrary lib;
  // The name ends in .dll although the file in the driver folder is DanfeKelDriver.so; the loader
  // has to map one to the other.
  ASSERT_TRUE(lib.Load("DanfeKelDriver.dll")) << lib.ErrorMessage();
  using Entry = void (*)(kelBSTR, kelBSTR);
  for (const char* name : {"Visualizar", "Imprimir", "Editar", "Exportar"})
    EXPECT_NE(lib.Entry(name), nullptr) << name;
  // Converts UTF-8 to UTF-16 and passes the length in UTF-16 units, not bytes. The deleter pairs
  // OleAlloc with OleFree, so the strings must stay in scope during the call.
  auto ole = [](const std::string& s) {
    const std::u16string u = rtl::Utf8ToUtf16(s);
    return std::unique_ptr<char16_t, void (*)(char16_t*)>(
        rtl::OleAlloc(u.data(), static_cast<uint32_t>(u.size())), rtl::OleFree);
  };
  // The cast is not checked by the compiler: Entry must match the signature the library exports,
  // two strings and no result.
  const auto exportar = reinterpret_cast<Entry>(lib.Entry("Exportar"));
  auto params = ole("QtdeCopias=1\r\nVersao=4.0\r\nSalvarComo=" + dir.File("entry.pdf") + "\r\n");
  auto xml = ole(test::AsProc(test::NormalInf()));
  exportar(params.get(), xml.get());
  EXPECT_NE(test::PdfText(dir.File("entry.pdf")).find("EMPRESA TESTE LTDA"), std::string::npos);

  auto bad = ole("<NFe><infNFe");
  // The exception is thrown inside the loaded library and caught here by type, so both sides must
  // agree on the identity of EkelException.
  try {
    exportar(params.get(), bad.get());
    FAIL() << "no exception";
  } catch (const EkelException& e) {
    EXPECT_STREQ(e.ClassName(), "EkelException");
    EXPECT_NE(e.Message().find("inválido"), std::string::npos) << e.Message();
  }
  EnvScope server("CUPS_SERVER", dir.File("no-cups.sock"));
  auto printer = ole("Impressora=SemImpressora\r\n");
  EXPECT_THROW(reinterpret_cast<Entry>(lib.Entry("Imprimir"))(printer.get(), xml.get()), Exception);
  // Null strings read as empty: no XML is no invoice.
  EXPECT_THROW(exportar(nullptr, nullptr), EkelException);
}

}  // namespace
}  // namespace kel::danfe
