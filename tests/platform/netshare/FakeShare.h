// A network share played in a temporary folder: drive folders below drives/, the share's files
// in share/, and mount and unmount programs (shell scripts of the test) that record their
// arguments and the credentials file they were given. Sets KELNFE_DRIVES, KELNFE_MOUNT_CIFS
// and KELNFE_UMOUNT for the life of the object.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "support/TempDir.h"

namespace kel::test {

class EnvScope {
 public:
  EnvScope(const char* aName, const std::string& aValue) : FName(aName) {
    if (const char* old = std::getenv(aName)) FOld = old;
    ::setenv(aName, aValue.c_str(), 1);
  }
  ~EnvScope() {
    if (FOld) ::setenv(FName, FOld->c_str(), 1);
    else ::unsetenv(FName);
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

class FakeShare {
 public:
  // What the mount program does after recording its call.
  enum class Mount { ShowsShare, NeverShows, Fails };

  explicit FakeShare(Mount aMount = Mount::ShowsShare, const std::string& aFailure = "")
      : FDrives("KELNFE_DRIVES", FDir.File("drives")),
        FMount("KELNFE_MOUNT_CIFS", FDir.File("mount.cifs")),
        FUmount("KELNFE_UMOUNT", FDir.File("umount")) {
    rtl::ForceDirectories(FDir.File("drives"));
    rtl::ForceDirectories(FDir.File("share"));
    std::string act;
    switch (aMount) {
      case Mount::ShowsShare: act = "rmdir \"$2\" && ln -s \"$d/share\" \"$2\"\n"; break;
      case Mount::NeverShows: act = "exit 0\n"; break;
      case Mount::Fails: act = "echo '" + aFailure + "' >&2\nexit 32\n"; break;
    }
    Script("mount.cifs",
           "printf '%s\\n' \"$@\" > \"$d/mount-argv\"\n"
           "case \"$4\" in *credentials=*)\n"
           "  c=${4#*credentials=}; c=${c%%,*}\n"
           "  echo \"$c\" > \"$d/cred-name\"; stat -c %a \"$c\" > \"$d/cred-mode\"; cat \"$c\" > \"$d/cred\";;\n"
           "esac\n" + act);
    Script("umount", "printf '%s\\n' \"$@\" > \"$d/umount-argv\"\n");
  }

  std::string Drive(char aLetter) const { return FDir.File("drives/") + aLetter; }
  std::string Share() const { return FDir.File("share"); }
  std::string File(const std::string& aName) const { return FDir.File(aName); }
  bool Exists(const std::string& aName) const { return rtl::FileExists(FDir.File(aName)); }
  std::string Read(const std::string& aName) const { return FDir.Read(aName); }
  // The lines a program wrote, empty when it did not run.
  std::vector<std::string> Argv(const std::string& aProgram) const {
    if (!Exists(aProgram + "-argv")) return {};
    std::string text = Read(aProgram + "-argv");
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return rtl::Split(text, '\n');
  }
  // The drive mapped by hand to the share, as a present drive.
  void MapByHand(char aLetter) const { ::symlink(Share().c_str(), Drive(aLetter).c_str()); }
  const TempDir& Dir() const { return FDir; }

 private:
  void Script(const std::string& aName, const std::string& aBody) const {
    const std::string dir = FDir.Path().substr(0, FDir.Path().size() - 1);
    FDir.Write(aName, "#!/bin/sh\nd='" + dir + "'\n" + aBody);
    ::chmod(FDir.File(aName).c_str(), 0755);
  }

  TempDir FDir;
  EnvScope FDrives, FMount, FUmount;
};

}  // namespace kel::test
