// The staging folder of one call: private, unguessable, gone with what was put in it (a link
// inside takes nothing outside with it), and files created there never over an existing name.
#include "platform/rtl/PrivateFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/rtl/Files.h"
#include "support/TempDir.h"

namespace kel::rtl {
namespace {

namespace fs = std::filesystem;

TEST(PrivateFolder, MadePrivateAndRemovedWithItsContents) {
  test::TempDir dir;
  dir.Write("fora.txt", "fica");
  std::string first;
  {
    const PrivateFolder a(dir.Path());
    const PrivateFolder b(dir.Path());
    ASSERT_TRUE(a.Made());
    ASSERT_TRUE(b.Made());
    first = a.Path();
    EXPECT_NE(a.Path(), b.Path());
    EXPECT_EQ(a.Path().rfind(dir.Path() + "kelnfe-", 0), 0u) << a.Path();
    EXPECT_EQ(a.Path().back(), '/');
    struct stat st {};
    ASSERT_EQ(::stat(a.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_TRUE(a.CreateFile(a.Path() + "nota.xml", "<a/>"));
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(a.Path() + "nota.xml", bytes));
    EXPECT_EQ(bytes, "<a/>");
    ASSERT_EQ(::stat((a.Path() + "nota.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Never over a name that is there, a link included (dangling or not).
    EXPECT_FALSE(a.CreateFile(a.Path() + "nota.xml", "outra"));
    EXPECT_EQ(errno, EEXIST);
    fs::create_symlink(dir.File("fora.txt"), a.Path() + "link.xml");
    fs::create_symlink(dir.File("novo.txt"), a.Path() + "pendente.xml");
    EXPECT_FALSE(a.CreateFile(a.Path() + "link.xml", "x"));
    EXPECT_FALSE(a.CreateFile(a.Path() + "pendente.xml", "x"));
    EXPECT_FALSE(fs::exists(dir.File("novo.txt")));
    fs::create_directory_symlink(dir.Path(), a.Path() + "pasta");
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(dir.Read("fora.txt"), "fica");
  // The link to the parent was removed as a link: the parent keeps its file, and the second
  // folder went as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(PrivateFolder, AParentThatIsNotThereMakesNothing) {
  test::TempDir dir;
  const PrivateFolder p(dir.File("falta"));
  EXPECT_FALSE(p.Made());
  EXPECT_EQ(p.Path(), "");
  EXPECT_FALSE(p.CreateFile(dir.File("x"), "x"));
  EXPECT_FALSE(fs::exists(dir.File("x")));
}

}  // namespace
}  // namespace kel::rtl
