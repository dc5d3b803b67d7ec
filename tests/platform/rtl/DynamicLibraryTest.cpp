// The run-time loader: the ".dll" name rule, the program directory first, the loader's message.
#include "platform/rtl/DynamicLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempDir.h"

namespace kel::rtl {
namespace {

TEST(DynamicLibrary, WindowsNamesLoadTheirSharedObject) {
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {{"DanfeKelDriver.dll", "DanfeKelDriver.so"}, {"driver.DLL", "driver.so"},
               {"drivers\\x.Dll", "drivers/x.so"}, {"libz.so.1", "libz.so.1"},
               {"dll", "dll"}};
  for (const auto& c : cases) EXPECT_EQ(SharedLibraryFileName(c.In), c.Out) << c.In;
}

TEST(DynamicLibrary, ANameWithoutFolderIsFoundInTheProgramDirectoryFirst) {
  test::TempDir dir;
  std::filesystem::copy_file("/lib/x86_64-linux-gnu/libz.so.1", dir.File("Compressor.so"));
  {
    test::ProgramDirScope scope(dir.Path());
    DynamicLibrary lib;
    ASSERT_TRUE(lib.Load("Compressor.dll")) << lib.ErrorMessage();
    EXPECT_NE(lib.Entry("zlibVersion"), nullptr);
    EXPECT_EQ(lib.Entry("NoSuchEntry"), nullptr);
    EXPECT_NE(lib.ErrorMessage().find("NoSuchEntry"), std::string::npos) << lib.ErrorMessage();
  }
  // The system's search order otherwise; a missing library says why and loads nothing.
  DynamicLibrary system;
  EXPECT_TRUE(system.Load("libz.so.1")) << system.ErrorMessage();
  DynamicLibrary missing;
  EXPECT_FALSE(missing.Load("NoSuchDriver.dll"));
  EXPECT_FALSE(missing.Loaded());
  EXPECT_NE(missing.ErrorMessage().find("NoSuchDriver.so"), std::string::npos) << missing.ErrorMessage();
  EXPECT_EQ(missing.Entry("Visualizar"), nullptr);
}

// A library kept mapped: unloading releases the handle, the code stays for the process.
TEST(DynamicLibrary, AKeptLibraryStaysMappedAfterUnload) {
  test::TempDir dir;
  for (const bool keep : {false, true}) {
    const std::string file = dir.File(keep ? "Mantida.so" : "Liberada.so");
    std::filesystem::copy_file("/lib/x86_64-linux-gnu/libz.so.1", file);
    DynamicLibrary lib;
    ASSERT_TRUE(lib.Load(file, keep)) << lib.ErrorMessage();
    lib.Unload();
    EXPECT_FALSE(lib.Loaded());
    void* still = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still != nullptr, keep) << file;
    if (still) ::dlclose(still);
  }
}

}  // namespace
}  // namespace kel::rtl
