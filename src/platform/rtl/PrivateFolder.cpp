#include "platform/rtl/PrivateFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/rtl/Files.h"

namespace kel::rtl {

PrivateFolder::PrivateFolder(const std::string& aParent) {
  std::string path = IncludeTrailingPathDelimiter(aParent) + "kelnfe-XXXXXX";
  // mkdtemp makes the folder with mode 0700 under a name that did not exist.
  if (::mkdtemp(path.data())) FPath = path + "/";
}

PrivateFolder::~PrivateFolder() {
  if (FPath.empty()) return;
  // remove_all does not follow links: a link put inside takes nothing outside with it.
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

bool PrivateFolder::CreateFile(const std::string& aName, std::string_view aBytes) const {
  if (FPath.empty()) {
    errno = ENOENT;
    return false;
  }
  const int fd = ::open(NormalizePath(aName).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const char* p = aBytes.data();
  std::size_t left = aBytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(NormalizePath(aName).c_str());
      errno = e;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(NormalizePath(aName).c_str());
    errno = e;
    return false;
  }
  return true;
}

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return IncludeTrailingPathDelimiter(tmp && *tmp ? tmp : "/tmp");
}

}  // namespace kel::rtl
