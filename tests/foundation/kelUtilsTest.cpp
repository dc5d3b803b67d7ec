#include "foundation/kelUtils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/kelException.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/ProgramDir.h"
#include "support/TempDir.h"

namespace kel {

TEST(TextUtils, AccentReplacement) {
  EXPECT_EQ(RemoverAcentos("ação çÇ Úª º ñ"), "acao cC Ua o n");
  EXPECT_EQ(RemoverAcentos("áéíóúàèìòùâêîôûäëïöüãõñçÁÉÍÓÚÀÈÌÒÙÂÊÎÔÛÄËÏÖÜÃÕÑÇºª"),
            "aeiouaeiouaeiouaeiouaoncAEIOUAEIOUAEIOUAEIOUAONCoa");
  EXPECT_EQ(RemoverAcentos("ĕ ý ß € ©"), "ĕ ý ß € ©");  // letters outside the list stay
  EXPECT_EQ(RemoverAcentos(std::u16string_view(u"Ação ĕ 😀")), u"Acao ĕ 😀");
  // A high surrogate without its low half has no UTF-8 form, so it raises; the complete pair of
  // the emoji above converts.
  const std::u16string lone = {u'a', char16_t(0xD83D)};
  EXPECT_THROW(RemoverAcentos(std::u16string_view(lone)), EConvertError);
}

TEST(TextUtils, ZerosAndAllowedCharacters) {
  EXPECT_EQ(FillZeros("12", 5), "00012");
  EXPECT_EQ(FillZeros("123456", 3), "123456");
  // ç and ã share their first UTF-8 byte, 0xC3, so a filter by bytes would leave a stray one
  // behind.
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
  // ResolvePath returns a name unchanged if nothing by that name exists.
  EXPECT_EQ(ResolvePath("outro.ini"), "outro.ini");
  EXPECT_EQ(ResolvePath(home.File("Log")), home.File("Log/"));  // an existing folder ends with "/"
  EXPECT_EQ(IncludeTrailingBackslash(""), "");
  EXPECT_EQ(IncludeTrailingBackslash("a"), "a/");
  EXPECT_THROW(SpecialFolder(5), EkelException);
  EXPECT_NO_THROW(SpecialFolder(2));
}

// A folder named with its separator, absolute or below the program directory, is not looked
// at: it resolves as the look would have resolved it, existing or not.
TEST(TextUtils, AFolderNamedWithItsSeparatorResolvesAsALookWould) {
  test::TempDir home;
  test::ProgramDirScope scope(home.Path());
  rtl::ForceDirectories(home.File("Log"));
  home.Write("nfeConfig.ini", "");
  for (const std::string& name :
       {home.File("Log/"), home.File("Nada/"), home.File("Log\\"), std::string("\\Log\\"),
        std::string("\\Nada\\"), std::string("\\"), std::string("\\Log"), home.File("Log"),
        std::string("Log/"), std::string("nfeConfig.ini"), std::string("\\nfeConfig.ini")}) {
    SCOPED_TRACE(name);
    bool isFile = false;
    EXPECT_EQ(ResolvePath(name), ResolvePath(name, isFile));
  }
  EXPECT_EQ(ResolvePath("\\Nada\\"), home.File("Nada/"));
  EXPECT_EQ(ResolvePath(home.File("Nada\\")), home.File("Nada/"));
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

// Readers never wait on readers: sixteen threads read the signature template over and over
// while another descriptor holds a reader's shared lock on it the whole time. The lock is let
// go only after 20 s (or once they are done): a read that waited for it would end after that.
TEST(TextUtils, TextFileReadersOfOneFileNeverWaitOnEachOther) {
  const std::string f = rtl::ProgramDirectory() + "Templates/signature_info.xml";
  const std::string expected = ReadTextFile(f);
  ASSERT_NE(expected.find("SignedInfo"), std::string::npos);
  const int reader = ::open(f.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(reader, LOCK_SH), 0);

  std::atomic<bool> done{false}, released{false};
  std::thread releaser([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    released = true;
    ::close(reader);
  });
  std::atomic<int> same{0}, endedAfterRelease{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        if (ReadTextFile(f) == expected) ++same;
        if (released) ++endedAfterRelease;
      }
    });
  for (std::thread& t : threads) t.join();
  done = true;
  releaser.join();
  EXPECT_EQ(same, 1600);
  EXPECT_EQ(endedAfterRelease, 0);
}

}  // namespace kel
