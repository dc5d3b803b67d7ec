#include "platform/rtl/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/SysUtils.h"

namespace kel::rtl {

namespace {

// Closes the descriptor on every path.
class Fd {
 public:
  explicit Fd(int fd) : FFd(fd) {}
  ~Fd() {
    if (FFd >= 0) ::close(FFd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return FFd; }
  // Lets a writer see the result of closing, which the destructor drops. FFd is cleared first so
  // that the destructor does not close the number again.
  bool close() {
    const int fd = FFd;
    FFd = -1;
    return ::close(fd) == 0;
  }

 private:
  int FFd;
};

// One write may take only part of the bytes, so the loop continues from where it stopped.
bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits until other holders let go; a signal only restarts the wait. Closing the descriptor
// releases the lock.
bool LockExclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Only ASCII letters are folded, so accented letters must match exactly.
char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Keeps one point to return to: the last "*" and the place in the name where its match ends. On a
// mismatch that "*" takes one more character. For "abcb" and "*b", the first "b" uses up the mask
// too early, so "*" grows to "abc" and the last "b" matches.
bool Match(std::string_view s, std::string_view m) {
  std::size_t si = 0, mi = 0, star = std::string_view::npos, back = 0;
  while (si < s.size()) {
    if (mi < m.size() && (m[mi] == '?' || Fold(m[mi]) == Fold(s[si]))) {
      ++si;
      ++mi;
    } else if (mi < m.size() && m[mi] == '*') {
      star = mi++;
      back = si;
    } else if (star != std::string_view::npos) {
      mi = star + 1;
      si = ++back;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == '*') ++mi;
  return mi == m.size();
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool StartsWithDrive(std::string_view name) {
  return name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':';
}

}  // namespace

// Both cases of a letter give one folder: "x" and "X" are "/media/kelnfe/X" by default. Other
// characters give "".
std::string DriveFolder(char letter) {
  if (!IsDriveLetter(letter)) return std::string();
  const char* env = std::getenv("KELNFE_DRIVES");
  std::string root = env && *env ? env : "/media/kelnfe";
  std::replace(root.begin(), root.end(), '\\', '/');
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root + "/" + Fold(letter);
}

// "x:\nfe\a.xml" becomes "/media/kelnfe/X/nfe/a.xml" with the default root. "X:a.xml" is also
// taken from the drive's root, as there is no current folder per drive.
std::string NormalizePath(std::string_view name) {
  std::string r;
  if (StartsWithDrive(name)) {
    std::string_view rest = name.substr(2);
    while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
    r = DriveFolder(name[0]);
    // "X:" and "X:\" both name the drive's root folder.
    if (name.size() > 2) r += "/";
    r += rest;
  } else {
    r = name;
  }
  // Most names have no backslash at all: a search finds that faster than a visit of each
  // character (names are normalised on every look at a path).
  for (std::size_t at = r.find('\\'); at != std::string::npos; at = r.find('\\', at + 1))
    r[at] = '/';
  return r;
}

bool HasDrive(std::string_view name) {
  return (!name.empty() && name[0] == '/') || StartsWithDrive(name);
}

bool FileExists(const std::string& name) {
  struct stat st;
  return !name.empty() && ::stat(NormalizePath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& name) {
  struct stat st;
  return !name.empty() && ::stat(NormalizePath(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One stat answers what FileExists and DirectoryExists would need two for. Links are followed, so
// a dangling one is None.
PathKind KindOfPath(const std::string& name) {
  struct stat st;
  if (name.empty() || ::stat(NormalizePath(name).c_str(), &st) != 0) return PathKind::None;
  if (S_ISREG(st.st_mode)) return PathKind::File;
  return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::Other;
}

// Creates the missing parents first, by recursion. It ends at a folder that exists or at a
// relative name without a parent.
bool ForceDirectories(const std::string& name) {
  const std::string path = ExcludeTrailingPathDelimiter(NormalizePath(name));
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  const std::string parent = ExcludeTrailingPathDelimiter(ExtractFilePath(path));
  if (!parent.empty() && parent != path && !ForceDirectories(parent)) return false;
  // EEXIST is accepted when another process made the folder since the check above.
  return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(path));
}

bool DeleteFile(const std::string& name) { return ::unlink(NormalizePath(name).c_str()) == 0; }

std::string IncludeTrailingPathDelimiter(std::string_view name) {
  std::string r = NormalizePath(name);
  if (r.empty() || r.back() != '/') r.push_back('/');
  return r;
}

std::string ExcludeTrailingPathDelimiter(std::string_view name) {
  // A lone "/" is kept, since removing it would turn the root into an empty name.
  std::string r = NormalizePath(name);
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

// The delimiter stays on the result: "X:\a.xml" gives the drive's folder followed by "/".
std::string ExtractFilePath(std::string_view name) {
  const std::size_t p = name.find_last_of("/\\");
  return p == std::string_view::npos ? std::string() : NormalizePath(name.substr(0, p + 1));
}

std::string ExtractFileName(std::string_view name) {
  const std::size_t p = name.find_last_of("/\\");
  return std::string(p == std::string_view::npos ? name : name.substr(p + 1));
}

std::string ExtractFileExt(std::string_view name) {
  const std::string file = ExtractFileName(name);
  const std::size_t p = file.rfind('.');
  return p == std::string::npos ? std::string() : file.substr(p);
}

std::string ChangeFileExt(std::string_view name, std::string_view ext) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t dot = name.rfind('.');
  // A dot before the last delimiter belongs to a folder: "a.b/c" with ".xml" becomes "a.b/c.xml".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::string(name) + std::string(ext);
  return std::string(name.substr(0, dot)) + std::string(ext);
}

bool MatchesMask(std::string_view fileName, std::string_view mask) {
  if (mask == "*.*" || mask == "*") return true;
  // "name.*" also matches a name without extension, as the platform does.
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" &&
      Match(fileName, mask.substr(0, mask.size() - 2)))
    return true;
  return Match(fileName, mask);
}

// Returns bare names without the folder. They are sorted because readdir gives no fixed order. A
// folder that cannot be opened looks the same as one without matches.
std::vector<std::string> FindFiles(const std::string& folder, std::string_view mask) {
  std::vector<std::string> names;
  const std::string dir = IncludeTrailingPathDelimiter(folder);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (!MatchesMask(n, mask)) continue;
    if (FileExists(dir + n)) names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool ReadFileBytes(const std::string& name, std::string& bytes) {
  // Not blocking: a pipe of that name opens without waiting for a writer, and is refused below.
  Fd fd(::open(NormalizePath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  bytes.clear();
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

// Opens for writing, creating the file when there is none; aCreated says which happened, so a
// failed write removes only a file it made.
int OpenForWrite(const std::string& path, int flags, bool& aCreated) {
  aCreated = false;
  while (true) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | flags, 0666);
    if (fd >= 0) {
      aCreated = true;
      return fd;
    }
    if (errno != EEXIST) return -1;  // made by another writer in between: open it again
  }
}

// Undoes a failed write and returns false, keeping the write's errno for the caller's message.
bool Failed(const std::string& path, bool created, int fd, off_t keep) {
  const int e = errno;
  if (created)
    ::unlink(path.c_str());
  else if (fd >= 0 && keep >= 0 && ::ftruncate(fd, keep) != 0)
    errno = e;  // the failed append's tail stays after what was there
  errno = e;
  return false;
}

}  // namespace

bool WriteFileBytes(const std::string& name, std::string_view bytes) {
  const std::string path = NormalizePath(name);
  bool created;
  Fd fd(OpenForWrite(path, 0, created));
  if (fd.get() < 0) return false;
  if (!LockExclusive(fd.get()) || ::ftruncate(fd.get(), 0) != 0 || !WriteAll(fd.get(), bytes) ||
      !fd.close())
    return Failed(path, created, -1, -1);
  return true;
}

bool AppendFileBytes(const std::string& name, std::string_view bytes) {
  const std::string path = NormalizePath(name);
  bool created;
  Fd fd(OpenForWrite(path, O_APPEND, created));
  if (fd.get() < 0) return false;
  if (!LockExclusive(fd.get())) return Failed(path, created, -1, -1);
  // Under the lock the end is where this append starts: a failure cuts the file back to it,
  // so no half line stays, and a log made for this append goes again.
  const off_t start = ::lseek(fd.get(), 0, SEEK_END);
  if (start < 0 || !WriteAll(fd.get(), bytes)) return Failed(path, created && start <= 0, fd.get(), start);
  if (!fd.close()) return Failed(path, created && start <= 0, -1, -1);
  return true;
}

namespace {

bool Replace(const std::string& name, std::string_view bytes, bool aDurable) {
  std::string path = NormalizePath(name);
  struct stat st;
  bool exists = ::stat(path.c_str(), &st) == 0;
  // Something else than a plain file (a device, a pipe) is written where it is.
  if (exists && !S_ISREG(st.st_mode)) return WriteFileBytes(name, bytes);
  // A link is followed: the file it names is the one replaced, the link stays.
  if (char* real = exists ? ::realpath(path.c_str(), nullptr) : nullptr) {
    path = real;
    std::free(real);
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int raw = -1;
  for (int attempt = 0; raw < 0 && attempt < 100; ++attempt) {
    temp = folder + "." + base + "." + std::to_string(::getpid()) + "." +
           std::to_string(counter.fetch_add(1)) + ".tmp";
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0) {
    // A folder the user may not write in, holding a file the user may: write it in place.
    if (exists && (errno == EACCES || errno == EPERM)) return WriteFileBytes(name, bytes);
    return false;
  }
  Fd fd(raw);
  if (exists) {
    ::fchmod(fd.get(), st.st_mode & 07777);
    if (::geteuid() == 0 && ::fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
      // The owner stays root's: the content is what matters.
    }
  }
  if (!WriteAll(fd.get(), bytes) || (aDurable && ::fsync(fd.get()) != 0) || !fd.close() ||
      ::rename(temp.c_str(), path.c_str()) != 0)
    return Failed(temp, true, -1, -1);
  if (aDurable) {
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) return false;
  }
  return true;
}

}  // namespace

bool ReplaceFileBytes(const std::string& name, std::string_view bytes) {
  return Replace(name, bytes, false);
}

bool ReplaceFileBytesDurable(const std::string& name, std::string_view bytes) {
  return Replace(name, bytes, true);
}

bool IsFileInUse(const std::string& name) {
  Fd fd(::open(NormalizePath(name).c_str(), O_RDONLY | O_CLOEXEC));
  // A file we cannot open at all is not "in use": its read fails with its own error.
  if (fd.get() < 0) return false;
  // The look takes a shared lock: only a writer's exclusive lock refuses it, so readers (of
  // this process or another) probing the same template at once never see each other.
  while (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0)
    if (errno != EINTR) return errno == EWOULDBLOCK;
  return false;  // closing the descriptor drops the shared lock
}

ExclusiveFileLock::ExclusiveFileLock(const std::string& name) {
  // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, which would hold
  // the lock after this object is gone.
  FFd = ::open(NormalizePath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (FFd >= 0 && !LockExclusive(FFd)) {
    ::close(FFd);
    FFd = -1;
  }
}

ExclusiveFileLock::~ExclusiveFileLock() {
  // Closing drops the lock; the file itself stays.
  if (FFd >= 0) ::close(FFd);
}

}  // namespace kel::rtl
