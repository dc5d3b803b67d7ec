// A 64 KiB tmpfs mounted on a fresh folder for the life of the object: the full disk under a
// writer. Mounting needs root (the suite runs as root); where it cannot be done, Mounted() is
// false and Why() says so, for the test to skip with that message.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kel::test {

class SmallDisk {
 public:
  SmallDisk() {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelnfe-disk-XXXXXX";
    if (!::mkdtemp(name.data())) {
      FWhy = std::string("no folder for the small disk: ") + std::strerror(errno);
      return;
    }
    FPath = name + "/";
    if (::mount("tmpfs", name.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0777") != 0)
      FWhy = std::string("a tmpfs cannot be mounted here (") + std::strerror(errno) +
             "): the full-disk case needs root";
    else
      FMounted = true;
  }
  ~SmallDisk() {
    if (FMounted) ::umount2(FPath.c_str(), MNT_DETACH);
    if (!FPath.empty()) ::rmdir(FPath.c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return FMounted; }
  const std::string& Why() const { return FWhy; }
  // With a trailing "/".
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& aName) const { return FPath + aName; }
  // More than the disk holds.
  static std::string TooBig() { return std::string(200 * 1024, 'x'); }

 private:
  std::string FPath, FWhy;
  bool FMounted = false;
};

}  // namespace kel::test
