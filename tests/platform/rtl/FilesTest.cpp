#include "platform/rtl/Files.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace kel::rtl {

TEST(Files, NamesInThePlatformsTerms) {
  EXPECT_EQ(NormalizePath("C\\Log\\x.xml"), "C/Log/x.xml");
  EXPECT_TRUE(HasDrive("/var/x"));
  EXPECT_FALSE(HasDrive("\\Log"));
  EXPECT_FALSE(HasDrive("Log"));
  EXPECT_EQ(ExtractFilePath("a\\b/c.xml"), "a/b/");
  EXPECT_EQ(ExtractFileName("a\\b\\c.xml"), "c.xml");
  EXPECT_EQ(ExtractFileExt("a/b.c/d"), "");
  EXPECT_EQ(ChangeFileExt("a/b.txt", ".xml"), "a/b.xml");
  EXPECT_EQ(ChangeFileExt("a.b/c", ".xml"), "a.b/c.xml");
  EXPECT_EQ(IncludeTrailingPathDelimiter("a\\b"), "a/b/");
}

TEST(Files, WildcardsMatchAsThePlatformDoes) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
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
}

}  // namespace kel::rtl
