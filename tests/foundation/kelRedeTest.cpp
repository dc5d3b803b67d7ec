/*
 * Checks the network drive that file reads and writes connect on demand, using a fake share and a
 * temporary program directory in place of a real server. The settings come from the REDE section
 * of the ini file in that directory. Loading or saving a text file looks at them first: with a
 * drive and a path set, a missing drive is mounted and waited for, otherwise the file is used
 * directly. Failures arrive as EkelRedeException, whose message the tests compare. The last test
 * covers a different wait, for a file that someone else has locked.
 */
#include "foundation/kelRede.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "kelNFELib.hpp"
#include "platform/netshare/FakeShare.h"
#include "platform/rtl/Files.h"
#include "support/TempDir.h"

namespace kel {

using test::FakeShare;

namespace {

// The given lines land in the REDE section because its header comes last; each must bring its own
// CR LF.
std::string Rede(const std::string& aLinhas) { return "[NFE]\r\nAmbiente=2\r\n[REDE]\r\n" + aLinhas; }

// A program directory of its own, with the share settings the test writes.
struct Instalacao {
  void Config(const std::string& aLinhas) const { Home.Write("nfeconfig.ini", Rede(aLinhas)); }
  // Home has to be declared before Scope, whose initializer reads its path. Destruction runs in
  // reverse, so the scope ends while the directory still exists.
  test::TempDir Home;
  test::ProgramDirScope Scope{Home.Path()};
};

// Returns the message of an EkelRedeException. Another exception type passes through and fails the
// test, and a normal return gives a text that equals none of the expected messages.
template <class F>
std::string MensagemDe(F&& aCall) {
  try {
    aCall();
  } catch (const EkelRedeException& e) {
    return e.Message();
  }
  return "(no exception)";
}

}  // namespace

TEST(Rede, Settings) {
  TkelRede rede;
  EXPECT_EQ(MensagemDe([&] { rede.SetUnidade("AB"); }), "Informe somente uma letra para mapear a unidade.");
  EXPECT_NO_THROW(rede.SetUnidade("Ç"));  // one character, two bytes
  rede.SetPath("\\\\servidor\\nfe\\\\");
  EXPECT_EQ(rede.Path(), "\\\\servidor\\nfe\\") << "one trailing separator is dropped";
  EXPECT_EQ(rede.Espera(), 30000);

  TkelRede vazia;
  // With both settings missing the drive is reported first; once it is set, the missing path is.
  EXPECT_EQ(MensagemDe([&] { vazia.Conectar(); }), "A unidade nao foi informada.");
  vazia.SetUnidade("S");
  EXPECT_EQ(MensagemDe([&] { vazia.Desconectar(); }), "O caminho da rede nao foi informado.");
  // The share's error is not an NF-e error: it writes no exception log.
  EXPECT_EQ(EkelRedeException("x").LogFile(), "");
}

TEST(Rede, LoadConfigReadsTheProgramDirectorysFileInAnyLetterCase) {
  test::TempDir home;
  test::ProgramDirScope scope(home.Path());
  TkelRede nada;
  // A directory without an ini file is no error: the settings just stay empty.
  nada.LoadConfig();
  EXPECT_EQ(nada.Unidade(), "");
  EXPECT_EQ(nada.Path(), "");

  home.Write("nfeConfig.ini", Rede("DIRETORIO=\\\\servidor\\nfe\\\r\nUNIDADE=s\r\nUSUARIO=fiscal\r\n"
                                   "SENHA=segredo\r\nESPERA=500\r\n"));
  TkelRede rede;
  rede.LoadConfig();
  EXPECT_EQ(rede.Path(), "\\\\servidor\\nfe");
  EXPECT_EQ(rede.Unidade(), "s");
  EXPECT_EQ(rede.Usuario(), "fiscal");
  EXPECT_EQ(rede.Senha(), "segredo");
  EXPECT_EQ(rede.Espera(), 500);

  // Nothing removes the earlier nfeConfig.ini, which holds a valid drive. The expected error
  // therefore shows that this file is the one read.
  home.Write("nfeconfig.ini", Rede("DIRETORIO=//outro/nfe\r\nUNIDADE=ST\r\n"));
  TkelRede duas;
  EXPECT_EQ(MensagemDe([&] { duas.LoadConfig(); }), "Informe somente uma letra para mapear a unidade.");
}

TEST(Rede, WithoutSettingsFilesAreUsedWithoutTouchingTheNetwork) {
  FakeShare share;
  test::TempDir home;
  test::ProgramDirScope scope(home.Path());
  // Three ways to have no usable share: no ini file, a path without a drive, and a drive without a
  // path.
  for (const std::string& config : {std::string(), Rede("DIRETORIO=//servidor/nfe\r\nUNIDADE=\r\n"),
                                   Rede("DIRETORIO=\r\nUNIDADE=S\r\n")}) {
    // Clears the file of the round before.
    rtl::DeleteFile(home.File("nfeconfig.ini"));
    if (!config.empty()) home.Write("nfeconfig.ini", config);
    TkelStringList lines;
    lines.Add("linha");
    lines.SaveToFile(home.File("a.txt"));
    TkelStringList back;
    back.LoadFromFile(home.File("a.txt"));
    EXPECT_EQ(back.Text(), "linha\r\n");
  }
  EXPECT_TRUE(share.Argv("mount").empty());
}

TEST(Rede, PresentDriveConnectsNothing) {
  FakeShare share;
  Instalacao inst;
  inst.Config("DIRETORIO=\\\\servidor\\nfe\r\nUNIDADE=S\r\n");
  // The drive must be there before the write, or the write would try to mount it.
  share.MapByHand('S');
  // The lone line feed is written as CR LF and the last line gets an ending too.
  SalvarArquivoTexto("a\nb", "S:\\nota.txt");
  EXPECT_EQ(share.Read("share/nota.txt"), "a\r\nb\r\n");
  EXPECT_TRUE(share.Argv("mount").empty());
}

// A missing drive is connected and the file lands on the share.
TEST(Rede, MissingDriveIsConnectedBeforeTheFileIsWritten) {
  FakeShare share;
  Instalacao inst;
  inst.Config("DIRETORIO=\\\\servidor\\nfe\r\nUNIDADE=s\r\nUSUARIO=fiscal\r\nSENHA=segredo\r\n");
  // Made directly in the share's own directory, since the drive is not connected yet.
  rtl::ForceDirectories(share.File("share/XmlDestinatario"));
  TkelStringList lines;
  lines.Add("<marcador/>");
  // No call to Conectar: saving to S: is what brings the drive up, even though the ini file has a
  // lower-case s.
  lines.SaveToFile("S:\\XmlDestinatario\\chave.txt");
  EXPECT_EQ(share.Read("share/XmlDestinatario/chave.txt"), "<marcador/>\r\n");
  const auto argv = share.Argv("mount");
  ASSERT_EQ(argv.size(), 4u);
  // The backslashes of DIRETORIO become slashes for mount.
  EXPECT_EQ(argv[0], "//servidor/nfe");
  // The password must not be an argument, as other users can read those in the process list.
  for (const auto& a : argv) EXPECT_EQ(a.find("segredo"), std::string::npos);

  // A new object sees the drive that the save connected, so the connection does not belong to one
  // TkelRede.
  TkelRede rede;
  rede.LoadConfig();
  EXPECT_TRUE(rede.CheckarUnidade());
  rede.Desconectar();
  EXPECT_FALSE(rede.CheckarUnidade());
}

TEST(Rede, FailingMountAndAShareThatNeverShows) {
  Instalacao inst;
  {
    // Each fake share lives in its own block, so the first is gone before the second is set up.
    FakeShare share(FakeShare::Mount::Fails, "mount error(2): No such file or directory");
    inst.Config("DIRETORIO=\\\\servidor\\nfe\r\nUNIDADE=S\r\n");
    TkelStringList lines;
    EXPECT_EQ(MensagemDe([&] { lines.LoadFromFile("S:\\nota.txt"); }),
              "Error 53 Caminho não encontrado ou inválido ou computador da rede desligado.");
  }
  {
    FakeShare share(FakeShare::Mount::NeverShows);
    // ESPERA is in milliseconds; 1000 appears as 1s in the message.
    inst.Config("DIRETORIO=\\\\servidor\\nfe\r\nUNIDADE=S\r\nESPERA=1000\r\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MensagemDe([&] { SalvarArquivoTexto("x", "S:\\nota.txt"); }),
              "Timeout(1s)! A conexão de rede ainda não foi reestabelecida.");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
    // The configured second, not the default half minute; loose enough for a loaded machine.
    EXPECT_LT(elapsed, std::chrono::milliseconds(6000));
    // The same four arguments as in a mount that works: the timeout came after mount had run.
    EXPECT_EQ(share.Argv("mount").size(), 4u);
  }
}

TEST(Rede, TextWriterWaitsWhileTheFileIsInUse) {
  test::TempDir dir;
  const std::string file = dir.File("marcador");
  dir.Write("marcador", "antigo");
  const int fd = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // flock belongs to the open file description, so it also holds off a writer in this process that
  // opens the file again.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // Timed from before the thread starts: a test thread that runs late cannot shorten the wait.
  const auto start = std::chrono::steady_clock::now();
  std::thread holder([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(fd);
  });
  SalvarArquivoTexto("env-lot=2011-10-31-14-05-09-7-12-env-lot.xml", file);
  // The lock is held for 300 ms; asking for 250 leaves a margin for timer differences.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  // Destroying a thread that is still joinable would terminate the program.
  holder.join();
  EXPECT_EQ(dir.Read("marcador"), "env-lot=2011-10-31-14-05-09-7-12-env-lot.xml\r\n");
}

}  // namespace kel
