#include "platform/rtl/Files.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "foundation/kelLogWriter.h"
#include "kelNFELib.hpp"
#include "platform/rtl/StringList.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

namespace kel::rtl {

TEST(Files, NamesInThePlatformsTerms) {
  EXPECT_EQ(NormalizePath("C\\Log\\x.xml"), "C/Log/x.xml");
  // A leading forward slash counts as a full path with a drive, a leading backslash does not.
  EXPECT_TRUE(HasDrive("/var/x"));
  EXPECT_FALSE(HasDrive("\\Log"));
  EXPECT_FALSE(HasDrive("Log"));
  EXPECT_EQ(ExtractFilePath("a\\b/c.xml"), "a/b/");
  EXPECT_EQ(ExtractFileName("a\\b\\c.xml"), "c.xml");
  EXPECT_EQ(ExtractFileExt("a/b.c/d"), "");
  EXPECT_EQ(ChangeFileExt("a/b.txt", ".xml"), "a/b.xml");
  // The dot belongs to the folder, so the name has no extension and the new one is appended.
  EXPECT_EQ(ChangeFileExt("a.b/c", ".xml"), "a.b/c.xml");
  EXPECT_EQ(IncludeTrailingPathDelimiter("a\\b"), "a/b/");
}

TEST(Files, WildcardsMatchAsThePlatformDoes) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
  // "*.*" and "semext.*" match a name without any dot, while "?" takes exactly one character:
  // "a?.c" fits ab.c but not abc.c.
  const Case cases[] = {
      {"2011-10-31-env-lot.xml", "*-env-lot.xml", true}, {"A.XML", "*.xml", true},
      {"a.xmlx", "*.xml", false},                        {"semext", "*.*", true},
      {"semext", "semext.*", true},                      {"ab.c", "a?.c", true},
      {"abc.c", "a?.c", false},                          {"x", "*", true}};
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST(Files, FindForceAndInUse) {
  test::TempDir dir;
  ASSERT_TRUE(ForceDirectories(dir.File("a/b/c")));
  EXPECT_TRUE(DirectoryExists(dir.File("a/b/c/")));
  dir.Write("a/1.xml", "x");
  dir.Write("a/2.XML", "y");
  dir.Write("a/3.txt", "z");
  EXPECT_EQ(FindFiles(dir.File("a"), "*.xml"), (std::vector<std::string>{"1.xml", "2.XML"}));

  const std::string f = dir.File("a/1.xml");
  EXPECT_FALSE(IsFileInUse(f));
  EXPECT_FALSE(IsFileInUse(dir.File("missing")));
  const int fd = ::open(f.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_TRUE(IsFileInUse(f));
  ::close(fd);
  EXPECT_FALSE(IsFileInUse(f));

  // A reader's shared lock is no writer's: the file is free, and the look leaves no lock of
  // its own behind (a writer locks it at once afterwards).
  const int reader = ::open(f.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(reader, LOCK_SH), 0);
  EXPECT_FALSE(IsFileInUse(f));
  ::close(reader);
  const int writer = ::open(f.c_str(), O_RDWR);
  EXPECT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
  ::close(writer);
}

TEST(Files, AppendAndWriteWholeFiles) {
  test::TempDir dir;
  ASSERT_TRUE(AppendFileBytes(dir.File("l.log"), "a"));
  ASSERT_TRUE(AppendFileBytes(dir.File("l.log"), "b"));
  EXPECT_EQ(dir.Read("l.log"), "ab");
  ASSERT_TRUE(WriteFileBytes(dir.File("l.log"), "c"));
  EXPECT_EQ(dir.Read("l.log"), "c");
  EXPECT_FALSE(WriteFileBytes(dir.File("none/x"), "c"));
  std::string bytes;
  EXPECT_FALSE(ReadFileBytes(dir.File("none/x"), bytes));
  EXPECT_FALSE(ReadFileBytes(dir.Path(), bytes));  // a folder is not a file
  // Nor a pipe: refused at once, not after waiting for a writer that never comes.
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(ReadFileBytes(dir.File("fifo"), bytes));
}

namespace {
std::vector<std::string> Names(const std::string& aFolder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(aFolder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

// Replacing a file writes beside it and renames: the mode stays, a link stays a link and its
// target gets the text, and no temporary file is left.
TEST(Files, ReplaceKeepsTheModeAndTheLinkAndLeavesNoTemporary) {
  test::TempDir dir;
  dir.Write("alvo.pdf", "antigo");
  ::chmod(dir.File("alvo.pdf").c_str(), 0640);
  std::filesystem::create_symlink(dir.File("alvo.pdf"), dir.File("elo.pdf"));
  ASSERT_TRUE(ReplaceFileBytes(dir.File("elo.pdf"), "novo"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("elo.pdf")));
  EXPECT_EQ(dir.Read("alvo.pdf"), "novo");
  EXPECT_EQ(std::filesystem::status(dir.File("alvo.pdf")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  ASSERT_TRUE(ReplaceFileBytes(dir.File("novo.xml"), "<a/>"));
  EXPECT_EQ(dir.Read("novo.xml"), "<a/>");
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"alvo.pdf", "elo.pdf", "novo.xml"}));
}

// A full disk under each writer: the call fails with the system's reason, a file that was
// there is left whole (an append is cut back to where it started), and no new file, empty or
// half written, nor a temporary one stays.
TEST(Files, AFullDiskDestroysNothingAndLeavesNoEmptyFile) {
  test::SmallDisk disk;
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string before = "linha 1\r\n";
  std::ofstream(disk.File("antigo")) << before;
  const struct {
    const char* What;
    std::function<bool(const std::string&, std::string_view)> Write;
    bool KeepsAnOldFile;
  } writers[] = {{"write", WriteFileBytes, false}, {"append", AppendFileBytes, true},
                 {"replace", ReplaceFileBytes, true},
                 {"replace durably", ReplaceFileBytesDurable, true}};
  for (const auto& w : writers) {
    errno = 0;
    EXPECT_FALSE(w.Write(disk.File("novo"), test::SmallDisk::TooBig())) << w.What;
    EXPECT_EQ(errno, ENOSPC) << w.What;
    if (w.KeepsAnOldFile) {
      EXPECT_FALSE(w.Write(disk.File("antigo"), test::SmallDisk::TooBig())) << w.What;
      std::string now;
      ASSERT_TRUE(ReadFileBytes(disk.File("antigo"), now));
      EXPECT_EQ(now, before) << w.What;
    }
    EXPECT_EQ(Names(disk.Path()), std::vector<std::string>{"antigo"}) << w.What;
  }

  // The writers above them say why: the log, a marker's text file, a configuration.
  try {
    AppendLog(test::SmallDisk::TooBig(), disk.File("x-env-lot.xml"));
    ADD_FAILURE() << "the log was written";
  } catch (const EkelLogException& e) {
    EXPECT_EQ(e.Message(), "Não foi possível gravar o log no arquivo " + disk.File("x-env-lot.xml") +
                               ": " + std::strerror(ENOSPC) + ".");
  }
  StringList lines;
  lines.SetText(test::SmallDisk::TooBig());
  try {
    lines.SaveToFile(disk.File("antigo"));
    ADD_FAILURE() << "the list was saved";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + disk.File("antigo") + "\": " + std::strerror(ENOSPC));
  }
  EXPECT_EQ(Names(disk.Path()), std::vector<std::string>{"antigo"});
}

}  // namespace kel::rtl
