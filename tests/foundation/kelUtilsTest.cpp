#include "foundation/kelUtils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "foundation/kelException.h"
#include "platform/rtl/Files.h"
#include "support/TempDir.h"

namespace kel {

TEST(TextUtils, AccentReplacement) {
  EXPECT_EQ(RemoverAcentos("ação çÇ Úª º ñ"), "acao cC Ua o n");
  EXPECT_EQ(RemoverAcentos("áéíóúàèìòùâêîôûäëïöüãõñçÁÉÍÓÚÀÈÌÒÙÂÊÎÔÛÄËÏÖÜÃÕÑÇºª"),
            "aeiouaeiouaeiouaeiouaoncAEIOUAEIOUAEIOUAEIOUAONCoa");
  EXPECT_EQ(RemoverAcentos("ĕ ý ß € ©"), "ĕ ý ß € ©");  // letters outside the list stay
  EXPECT_EQ(RemoverAcentos(std::u16string_view(u"Ação ĕ 😀")), u"Acao ĕ 😀");
  const std::u16string lone = {u'a', char16_t(0xD83D)};
  EXPECT_THROW(RemoverAcentos(std::u16string_view(lone)), EConvertError);
}

TEST(TextUtils, ZerosAndAllowedCharacters) {
  EXPECT_EQ(FillZeros("12", 5), "00012");
  EXPECT_EQ(FillZeros("123456", 3), "123456");
  EXPECT_EQ(KeepChars("12.345-çã", "0123456789ç"), "12345ç");
}

TEST(TextUtils, PathRules) {
  test::TempDir home;
  test::ProgramDirScope scope(home.Path());
  rtl::ForceDirectories(home.File("Log"));
  home.Write("nfeConfig.ini", "");
  EXPECT_EQ(AbsolutePath("/etc/x"), "/etc/x");
  EXPECT_EQ(AbsolutePath("\\Log"), home.File("Log"));
  EXPECT_EQ(AbsolutePath("Esquemas\\a.xsd"), home.File("Esquemas/a.xsd"));
  EXPECT_EQ(ResolvePath("nfeConfig.ini"), home.File("nfeConfig.ini"));
  EXPECT_EQ(ResolvePath("outro.ini"), "outro.ini");
  EXPECT_EQ(ResolvePath(home.File("Log")), home.File("Log/"));  // an existing folder ends with "/"
  EXPECT_EQ(IncludeTrailingBackslash(""), "");
  EXPECT_EQ(IncludeTrailingBackslash("a"), "a/");
  EXPECT_THROW(SpecialFolder(5), EkelException);
  EXPECT_NO_THROW(SpecialFolder(2));
}

TEST(TextUtils, ProgramDirThatVanishedIsAnError) {
  std::string gone;
  {
    test::TempDir dir;
    gone = dir.Path();
  }
  test::ProgramDirScope scope(gone);
  try {
    GetProgramDir();
    FAIL();
  } catch (const EkelDirNotFoundException& e) {
    EXPECT_EQ(e.Message(), "Não foi possível encontrar o Diretório Atual: " + gone);
  }
}

TEST(TextUtils, TextFileReaderWaitsWhileTheFileIsInUse) {
  test::TempDir dir;
  dir.Write("nota.txt", "conte\xFA" "do");  // Windows-1252
  const std::string f = dir.File("nota.txt");
  const int fd = ::open(f.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // Timed from before the thread starts: a test thread that runs late cannot shorten the wait.
  const auto start = std::chrono::steady_clock::now();
  std::thread release([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ::close(fd);
  });
  EXPECT_EQ(ReadTextFile(f), "conteúdo");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  release.join();
  EXPECT_THROW(ReadTextFile(dir.File("missing.txt")), EkelFileNotFoundException);
}

}  // namespace kel
