#include "platform/netshare/NetShare.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/netshare/ChildProcess.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"

namespace kel::netshare {

namespace {

std::string Program(const char* aVariable, const char* aDefault) {
  const char* env = std::getenv(aVariable);
  return env && *env ? env : aDefault;
}

// Mount points as the kernel lists them: the fifth field, with blanks and the like written as
// octal escapes ("\040").
bool IsMountPoint(const std::string& aFolder) {
  char resolved[PATH_MAX];
  if (!::realpath(aFolder.c_str(), resolved)) return false;
  std::ifstream mounts("/proc/self/mountinfo");
  if (!mounts) {
    // No /proc: a mount point is on another device than its parent.
    struct stat self, parent;
    return ::stat(resolved, &self) == 0 && ::stat((std::string(resolved) + "/..").c_str(), &parent) == 0 &&
           self.st_dev != parent.st_dev;
  }
  std::string line;
  while (std::getline(mounts, line)) {
    std::size_t at = 0;
    for (int field = 0; field < 4 && at != std::string::npos; ++field) {
      at = line.find(' ', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) continue;
    const std::string escaped = line.substr(at, line.find(' ', at) - at);
    std::string point;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
      if (escaped[i] == '\\' && i + 3 < escaped.size() &&
          escaped.substr(i + 1, 3).find_first_not_of("01234567") == std::string::npos) {
        point += static_cast<char>(std::strtol(escaped.substr(i + 1, 3).c_str(), nullptr, 8));
        i += 3;
      } else {
        point += escaped[i];
      }
    }
    if (point == resolved) return true;
  }
  return false;
}

bool IsLinkToDirectory(const std::string& aFolder) {
  struct stat link, target;
  return ::lstat(aFolder.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
         ::stat(aFolder.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
}

// "//server/share[/path]" from either spelling; "" when it is not one. Server names hold no
// blank; neither part holds a quote, semicolon, comma or control character: the platform
// refuses them in share names, and the mount program reads commas as option separators.
std::string ShareName(const std::string& aRemote) {
  const std::string unc = rtl::NormalizePath(aRemote);
  if (unc.size() < 5 || unc.compare(0, 2, "//") != 0) return std::string();
  for (unsigned char c : unc)
    if (c < 0x20 || c == 0x7f || c == '"' || c == ';' || c == ',') return std::string();
  const std::size_t slash = unc.find('/', 2);
  if (slash == std::string::npos || slash == 2 || slash + 1 >= unc.size() || unc[slash + 1] == '/')
    return std::string();
  if (unc.substr(2, slash - 2).find(' ') != std::string::npos) return std::string();
  return unc;
}

// User and password for the mount program, in a file only the caller can read, removed on
// every path.
class CredentialsFile {
 public:
  CredentialsFile(const std::string& aUser, const std::string& aPassword) {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelnfe-cred-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return;
    FName = name;
    // "DOMINIO\usuario" carries the domain the platform would log on to.
    std::string text;
    const std::size_t sep = aUser.find('\\');
    if (sep != std::string::npos) {
      text += "domain=" + aUser.substr(0, sep) + "\n";
      text += "username=" + aUser.substr(sep + 1) + "\n";
    } else {
      text += "username=" + aUser + "\n";
    }
    text += "password=" + aPassword + "\n";
    bool ok = ::fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; ok && done < text.size();) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    FOk = ok;
  }
  ~CredentialsFile() {
    if (!FName.empty()) ::unlink(FName.c_str());
  }
  CredentialsFile(const CredentialsFile&) = delete;
  CredentialsFile& operator=(const CredentialsFile&) = delete;
  bool Ok() const { return FOk; }
  const std::string& Name() const { return FName; }

 private:
  std::string FName;
  bool FOk = false;
};

// The errno a mount program reports as "mount error(N): ..."; -1 when it names none.
int ReportedErrno(const std::string& aOutput) {
  const std::size_t at = aOutput.find("mount error(");
  if (at == std::string::npos) return -1;
  int64_t value = -1;
  const std::size_t start = at + 12;
  const std::size_t end = aOutput.find(')', start);
  if (end == std::string::npos || !rtl::TryStrToInt64(aOutput.substr(start, end - start), value))
    return -1;
  return static_cast<int>(value);
}

int MountFailure(const ProgramResult& aRun, bool aWithCredentials) {
  if (aRun.SpawnError == ENOENT || aRun.SpawnError == EACCES) return kBadProvider;
  if (aRun.SpawnError != 0) return kExtendedError;
  switch (ReportedErrno(aRun.Output)) {
    case EACCES:  // the server refused the logon or the share
      return aWithCredentials ? kLogonFailure : kAccessDenied;
    case EPERM:
    case EKEYREJECTED:
      return kAccessDenied;
    case ENOENT:
    case ENXIO:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ECONNREFUSED:
    case ETIMEDOUT:
    case EADDRNOTAVAIL:
      return kBadNetPath;
    case ENETUNREACH:
    case ENETDOWN:
      return kNoNetwork;
    case EBUSY:
      return kAlreadyRemembered;
    case ENODEV:
      return kBadProvider;
    case ENOTDIR:
    case EINVAL:
      return kBadDevType;
    case EAGAIN:
      return kNetBusy;
    default:
      break;
  }
  const std::string text = rtl::LowerCase(aRun.Output);
  if (text.find("could not resolve address") != std::string::npos ||
      text.find("bad unc") != std::string::npos)
    return kBadNetPath;
  if (text.find("permission denied") != std::string::npos) return kAccessDenied;
  return kExtendedError;
}

}  // namespace

bool DriveMapped(char aLetter) {
  const std::string folder = rtl::DriveFolder(aLetter);
  return !folder.empty() && (IsLinkToDirectory(folder) || IsMountPoint(folder));
}

int AddConnection(const std::string& aRemote, char aLetter, const std::string& aUser,
                  const std::string& aPassword) {
  const std::string folder = rtl::DriveFolder(aLetter);
  if (folder.empty()) return kBadDevice;
  const std::string unc = ShareName(aRemote);
  if (unc.empty()) return kBadNetPath;
  if (DriveMapped(aLetter)) return kAlreadyRemembered;

  const bool withCredentials = !aUser.empty() && !aPassword.empty();
  if (withCredentials && (aUser.find_first_of("\r\n") != std::string::npos ||
                          aPassword.find_first_of("\r\n") != std::string::npos))
    return kLogonFailure;  // a line break cannot be told to the mount program

  const bool created = !rtl::DirectoryExists(folder);
  if (created && !rtl::ForceDirectories(folder))
    return errno == EACCES || errno == EPERM || errno == EROFS ? kAccessDenied : kBadDevice;

  std::string options = "uid=" + std::to_string(::getuid()) + ",gid=" + std::to_string(::getgid());
  std::unique_ptr<CredentialsFile> credentials;
  if (withCredentials) {
    credentials = std::make_unique<CredentialsFile>(aUser, aPassword);
    if (!credentials->Ok()) {
      if (created) ::rmdir(folder.c_str());
      return kExtendedError;
    }
    options += ",credentials=" + credentials->Name();
  } else {
    options += ",guest";
  }
  const ProgramResult run =
      RunProgram(Program("KELNFE_MOUNT_CIFS", "mount.cifs"), {unc, folder, "-o", options});
  if (run.SpawnError == 0 && run.ExitCode == 0) return kNoError;
  if (created) ::rmdir(folder.c_str());
  return MountFailure(run, withCredentials);
}

int CancelConnection(char aLetter) {
  const std::string folder = rtl::DriveFolder(aLetter);
  if (folder.empty()) return kBadDevice;
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return kNoError;
  if (S_ISLNK(st.st_mode)) return ::unlink(folder.c_str()) == 0 ? kNoError : kAccessDenied;
  // The unmount program fails on a folder that is not mounted: what counts is that nothing is
  // mounted there afterwards.
  const ProgramResult run = RunProgram(Program("KELNFE_UMOUNT", "umount"), {"-f", "-l", folder});
  if (!IsMountPoint(folder)) return kNoError;
  const int failure = MountFailure(run, false);
  return failure == kNoError ? kExtendedError : failure;
}

}  // namespace kel::netshare
