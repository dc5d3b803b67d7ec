// Thread safety: none needed beyond the file system's; concurrent writers of one
// certificate both rename complete files.
#include "platform/certstore/NoDestructor.h"
#include "platform/certstore/SoftwareStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/pem.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kelNFELib.hpp"
#include "platform/rtl/Format.h"

namespace kel::certstore {
namespace {

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* aName, const std::string& aDefault) {
  const char* v = getenv(aName);
  return v && *v ? std::string(v) : aDefault;
}

std::string HomeFolder() {
  if (const char* h = getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// Any location but slLocalMachine gets the user's root. The store's own variable is used as it
// stands, while the fallback gets a suffix: XDG_DATA_HOME=/data gives /data/kelnfe/certstore.
std::string Root(int aLocation) {
  if (aLocation == slLocalMachine)
    return EnvOr("KELNFE_CERTSTORE_LOCAL_MACHINE", "/etc/kelnfe/certstore");
  return EnvOr("KELNFE_CERTSTORE_CURRENT_USER",
               EnvOr("XDG_DATA_HOME", HomeFolder() + "/.local/share") + "/kelnfe/certstore");
}

std::string ErrnoText(int aErr) { return std::strerror(aErr); }

std::string Octal(unsigned aMode) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04o", aMode);
  return buf;
}

// An open descriptor, closed on scope exit.
struct Fd {
  int Value = -1;
  explicit Fd(int v) : Value(v) {}
  ~Fd() {
    // A failed open leaves -1 here, which must not reach close.
    if (Value >= 0) close(Value);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Reads a whole descriptor; false on a read error.
bool ReadAll(int aFd, std::string& aOut) {
  char buf[8192];
  for (;;) {
    ssize_t n = read(aFd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Appends, so text already in aOut is kept, and a read error can leave part of the file there.
    aOut.append(buf, static_cast<size_t>(n));
  }
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped: of 5000 bytes
// with 4096 taken, the next turn offers the remaining 904.
bool WriteAll(int aFd, const char* aData, size_t aSize) {
  while (aSize > 0) {
    ssize_t n = write(aFd, aData, aSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    aData += n;
    aSize -= static_cast<size_t>(n);
  }
  return true;
}

// Makes each missing level from the top down: "/a/b" gives mkdir "/a" at position 2 and "/a/b" at
// position 4. Starting at 1 skips the leading slash. EEXIST is accepted, so folders already there
// keep their mode and two processes may make the same path at once.
void MakeFolders(const std::string& aFolder) {
  for (size_t pos = 1; pos <= aFolder.size(); ++pos) {
    if (pos != aFolder.size() && aFolder[pos] != '/') continue;
    std::string part = aFolder.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      throw Exception(Format("Não foi possível criar a pasta do repositório %s: %s",
                             {part, ErrnoText(errno)}));
  }
}

// A temporary file of the folder, made 0600 with O_EXCL (mkostemp), holding aBytes, synced.
// Returns its path; raises kel::Exception (nothing left behind) on failure.
std::string WriteTemp(const std::string& aFolder, const char* aData, size_t aSize,
                      mode_t aMode) {
  // mkostemp replaces the X's in this string, so path holds the real name afterwards. The file
  // lies in the target folder because rename is atomic only within one file system, and its short
  // name makes ListSoftwareStore pass over it.
  std::string path = aFolder + "/.import-XXXXXX";
  Fd fd(mkostemp(path.data(), O_CLOEXEC));
  if (fd.Value < 0)
    throw Exception(Format("Não foi possível gravar no repositório %s: %s",
                           {aFolder, ErrnoText(errno)}));
  // The data is synced before the caller renames the file, so that after a crash the final name
  // does not stand for content that never reached the disk. fchmod sets the exact mode, whatever
  // the umask is.
  if (!WriteAll(fd.Value, aData, aSize) || fchmod(fd.Value, aMode) != 0 ||
      fsync(fd.Value) != 0) {
    // Saved first because unlink may change errno.
    int err = errno;
    unlink(path.c_str());
    throw Exception(Format("Não foi possível gravar no repositório %s: %s",
                           {aFolder, ErrnoText(err)}));
  }
  return path;
}

// Makes renames and removals in the folder durable, as syncing a file does not cover its directory
// entry. Best effort: the change is already visible, so a failure is not reported.
void SyncFolder(const std::string& aFolder) {
  Fd fd(open(aFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Value >= 0) fsync(fd.Value);
}

// Certificates parsed from the files of each folder, reused while a file is unchanged (same
// inode, size and modification time): parsing dominates a listing (OpenSSL decodes each
// public key), and the component lists its store before every operation.
struct Parsed {
  struct stat St {};
  std::shared_ptr<const CertificateData> Data;
  // The change time is compared too, because a program can set a modification time back after
  // rewriting a file with the same size, but the change time still moves.
  bool Same(const struct stat& aSt) const {
    return St.st_dev == aSt.st_dev && St.st_ino == aSt.st_ino && St.st_size == aSt.st_size &&
           St.st_mtim.tv_sec == aSt.st_mtim.tv_sec && St.st_mtim.tv_nsec == aSt.st_mtim.tv_nsec &&
           St.st_ctim.tv_sec == aSt.st_ctim.tv_sec && St.st_ctim.tv_nsec == aSt.st_ctim.tv_nsec;
  }
};
using ParsedFolder = std::map<std::string, Parsed>;

// Keyed by folder path, then by file name. The lock guards the maps only; the certificate data is
// immutable and may be used after the lock is released.
struct ParsedFolders {
  std::mutex Lock;
  std::map<std::string, ParsedFolder> Folders;
};

ParsedFolders& ParsedCache() {
  static NoDestructor<ParsedFolders> cache;
  return *cache;
}

struct Listed {
  std::shared_ptr<const CertificateData> Data;
  timespec MTime;
  std::string Name;
};

}  // namespace

// Accepts both letter cases. The cast matters because isxdigit is undefined for negative char
// values.
bool IsThumbprint(std::string_view aText) {
  return aText.size() == 40 &&
         std::all_of(aText.begin(), aText.end(), [](char c) { return std::isxdigit(
                                                                   static_cast<unsigned char>(c)); });
}

// The length 2 makes the NUL byte part of the forbidden set; a NUL in the name would otherwise cut
// the path short once it is passed on as a C string. The disk is not touched here.
std::string SoftwareStoreFolder(int aLocation, std::string_view aName) {
  if (aName.empty() || aName == "." || aName == ".." ||
      aName.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    throw Exception(Format("Nome de repositório inválido: %s", {aName}));
  return Root(aLocation) + "/" + std::string(aName);
}

// Works in three steps: collect the names, get each certificate from the cache or by parsing its
// file, then sort. Parsing runs outside the lock, so two threads may parse the same new file; both
// results are equal and the later one stays cached.
std::vector<std::shared_ptr<const CertificateData>> ListSoftwareStore(const std::string& aFolder,
                                                                      int aLocation) {
  std::vector<std::shared_ptr<const CertificateData>> out;
  // Kept open for the whole listing: the fstatat and openat calls below resolve names against this
  // descriptor, so they stay in the same folder even if its path is renamed meanwhile.
  Fd dirFd(open(aFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.Value < 0) {
    if (errno == ENOENT) return out;
    throw Exception(Format("Não foi possível abrir o repositório %s: %s",
                           {aFolder, ErrnoText(errno)}));
  }
  // closedir closes the descriptor its stream was made from, so the stream gets a duplicate and
  // dirFd stays usable for the second loop.
  DIR* dir = fdopendir(dup(dirFd.Value));
  if (!dir)
    throw Exception(Format("Não foi possível abrir o repositório %s: %s",
                           {aFolder, ErrnoText(errno)}));
  std::vector<Listed> found;
  // The cache's lock is held for its look-ups only: every component lists its store, and
  // callers on many threads would otherwise take turns over each other's file system calls.
  ParsedFolders& cache = ParsedCache();
  ParsedFolder seen;
  // One pass over the names: certificate files, and the key files beside them (a key file
  // that the folder names counts as there; it is opened only by LoadSoftwareKey).
  std::vector<std::string> certNames;
  std::set<std::string> keyNames;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    // 44 is the 40 hex digits plus a four-character extension.
    if (name.size() != 44 || !IsThumbprint(std::string_view(name).substr(0, 40))) continue;
    if (name.compare(40, 4, ".pem") == 0) {
      certNames.push_back(std::move(name));
    } else if (name.compare(40, 4, ".key") == 0) {
      struct stat keySt {};
      // Some file systems do not report a type in the directory entry, and only then is the extra
      // fstatat needed. Symbolic links do not count as keys, in line with LoadSoftwareKey, which
      // refuses to follow them.
      if (e->d_type == DT_REG ||
          (e->d_type == DT_UNKNOWN &&
           fstatat(dirFd.Value, name.c_str(), &keySt, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(keySt.st_mode)))
        keyNames.insert(name.substr(0, 40));
    }
  }
  closedir(dir);
  for (const std::string& name : certNames) {
    struct stat st {};
    // Also passes over a file that was removed after its name was read.
    if (fstatat(dirFd.Value, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    std::shared_ptr<const CertificateData> base;
    {
      std::lock_guard guard(cache.Lock);
      // The reference and the iterator are valid only under the lock, since another listing may
      // swap this map; base takes its own share of the data before the lock is released.
      const ParsedFolder& parsed = cache.Folders[aFolder];
      auto hit = parsed.find(name);
      if (hit != parsed.end() && hit->second.Same(st)) base = hit->second.Data;
    }
    if (!base) {
      Fd fd(openat(dirFd.Value, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      std::string pem;
      // fstat overwrites st with the state of the file actually opened, so the cached stamp and
      // the sort time belong to the content read, even if the name was replaced since the fstatat
      // above.
      if (fd.Value < 0 || fstat(fd.Value, &st) != 0 || !S_ISREG(st.st_mode) ||
          !ReadAll(fd.Value, pem))
        continue;
      BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
      X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
      if (!cert) {
        // Empties the error queue, so that a later LastOpenSslError does not report this file.
        ERR_clear_error();
        continue;
      }
      base = MakeCertificateData(ShareX509(cert), aLocation);
    }
    seen[name] = Parsed{st, base};
    // Copied because the cached data is shared and immutable, while the key file can come or go
    // without the certificate file changing. The copy shares the parsed X509, so a cache hit costs
    // no decoding.
    auto data = std::make_shared<CertificateData>(*base);
    data->Location = aLocation;
    const std::string thumb = name.substr(0, 40);
    data->HasKey = keyNames.count(thumb) > 0;
    // The container is the file name's own text, letter case included, so that the path
    // LoadSoftwareKey builds from it names the file beside this certificate.
    data->Key = PrivateKeyInfo{thumb, std::string(kSoftwareProvider)};
    found.push_back(Listed{std::move(data), st.st_mtim, name});
  }
  // Only the files present now stay in the cache.
  {
    std::lock_guard guard(cache.Lock);
    // After the swap the old map is in seen, which outlives the guard, so its entries are freed
    // without holding the lock.
    cache.Folders[aFolder].swap(seen);
  }
  // Names are unique within a folder, so the last comparison leaves no ties and the order is the
  // same on each listing of unchanged files.
  std::sort(found.begin(), found.end(), [](const Listed& a, const Listed& b) {
    if (a.MTime.tv_sec != b.MTime.tv_sec) return a.MTime.tv_sec < b.MTime.tv_sec;
    if (a.MTime.tv_nsec != b.MTime.tv_nsec) return a.MTime.tv_nsec < b.MTime.tv_nsec;
    return a.Name < b.Name;
  });
  for (auto& f : found) out.push_back(std::move(f.Data));
  return out;
}

// Both temporary files are complete before the first rename, so an encoding error or a full disk
// leaves the files under their final names unchanged. Without aKey, a key file already there is
// left alone.
void WriteSoftwareEntry(const std::string& aFolder, X509* aCert, EVP_PKEY* aKey) {
  MakeFolders(aFolder);
  const std::string thumb = ThumbprintOf(aCert);
  const std::string certPath = aFolder + "/" + thumb + ".pem";
  const std::string keyPath = aFolder + "/" + thumb + ".key";

  BioPtr certBio(BIO_new(BIO_s_mem()));
  if (!PEM_write_bio_X509(certBio.get(), aCert))
    throw Exception("Não foi possível codificar o certificado: " + LastOpenSslError("PEM"));
  char* certData = nullptr;
  // certData points into the buffer of certBio, which must therefore live until the certificate is
  // written.
  long certLen = BIO_get_mem_data(certBio.get(), &certData);

  std::string keyTemp;
  if (aKey) {
    // Secure memory: the PEM of the key is wiped when the BIO is freed.
    BioPtr keyBio(BIO_new(BIO_s_secmem()));
    if (!PEM_write_bio_PrivateKey(keyBio.get(), aKey, nullptr, nullptr, 0, nullptr, nullptr))
      throw Exception("Não foi possível codificar a chave privada: " + LastOpenSslError("PEM"));
    char* keyData = nullptr;
    long keyLen = BIO_get_mem_data(keyBio.get(), &keyData);
    keyTemp = WriteTemp(aFolder, keyData, static_cast<size_t>(keyLen), 0600);
  }
  std::string certTemp;
  try {
    certTemp = WriteTemp(aFolder, certData, static_cast<size_t>(certLen), 0644);
  } catch (...) {
    // The key's temporary file has no other owner, so it is removed here before the error goes on.
    if (!keyTemp.empty()) unlink(keyTemp.c_str());
    throw;
  }
  struct stat st {};
  // Noted before the rename, as afterwards a new key file cannot be told from one that was there
  // before.
  const bool keyExisted = lstat(keyPath.c_str(), &st) == 0;
  // The key goes in first: a listing starts from the .pem files, so a new certificate appears only
  // once its key is in place.
  if (!keyTemp.empty() && rename(keyTemp.c_str(), keyPath.c_str()) != 0) {
    int err = errno;
    unlink(keyTemp.c_str());
    unlink(certTemp.c_str());
    throw Exception(Format("Não foi possível gravar %s: %s", {keyPath, ErrnoText(err)}));
  }
  if (rename(certTemp.c_str(), certPath.c_str()) != 0) {
    int err = errno;
    unlink(certTemp.c_str());
    // Takes back only a key file that this call added; one that was there before is not deleted.
    if (!keyTemp.empty() && !keyExisted) unlink(keyPath.c_str());
    throw Exception(Format("Não foi possível gravar %s: %s", {certPath, ErrnoText(err)}));
  }
  SyncFolder(aFolder);
}

// The certificate goes first, which takes the entry out of listings at once. When it is not there,
// the key file is not touched.
bool RemoveSoftwareEntry(const std::string& aFolder, const std::string& aThumbprint) {
  const std::string certPath = aFolder + "/" + aThumbprint + ".pem";
  if (unlink(certPath.c_str()) != 0) {
    if (errno == ENOENT) return false;
    throw Exception(Format("Não foi possível remover %s: %s", {certPath, ErrnoText(errno)}));
  }
  const std::string keyPath = aFolder + "/" + aThumbprint + ".key";
  // A missing key file is no error, since a certificate may be stored without one.
  if (unlink(keyPath.c_str()) != 0 && errno != ENOENT)
    throw Exception(Format("Não foi possível remover %s: %s", {keyPath, ErrnoText(errno)}));
  SyncFolder(aFolder);
  return true;
}

// The checks use fstat on the open descriptor, so the file examined is the very file that is read,
// even if its name is replaced meanwhile.
PKeyPtr LoadSoftwareKey(const std::string& aFolder, const std::string& aThumbprint) {
  const std::string path = aFolder + "/" + aThumbprint + ".key";
  // With O_NOFOLLOW a symbolic link fails to open and raises, whatever it points to.
  Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Value < 0) {
    if (errno == ENOENT) return nullptr;
    throw Exception(Format("O arquivo de chave privada %s não pode ser lido: %s",
                           {path, ErrnoText(errno)}));
  }
  struct stat st {};
  if (fstat(fd.Value, &st) != 0 || !S_ISREG(st.st_mode))
    throw Exception(Format("O arquivo de chave privada %s não é um arquivo comum.", {path}));
  if (st.st_uid != geteuid())
    throw Exception(Format("O arquivo de chave privada %s pertence a outro usuário (uid %d).",
                           {path, static_cast<long>(st.st_uid)}));
  // Tests the group and other bits: 0640 & 077 is 040 and is refused, while 0600 and 0400 give 0
  // and pass.
  if ((st.st_mode & 077) != 0)
    throw Exception(Format("O arquivo de chave privada %s pode ser acessado por outros usuários "
                           "(modo %s); restrinja-o ao dono (0600).",
                           {path, Octal(st.st_mode & 0777)}));
  BioPtr mem(BIO_new(BIO_s_secmem()));
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd.Value, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      OPENSSL_cleanse(buf, sizeof buf);
      throw Exception(Format("O arquivo de chave privada %s não pode ser lido: %s",
                             {path, ErrnoText(errno)}));
    }
    BIO_write(mem.get(), buf, static_cast<int>(n));
  }
  // The stack buffer held plain key text and is not covered by the secure memory of the BIO, so it
  // is wiped on the read-error path and here.
  OPENSSL_cleanse(buf, sizeof buf);
  // No password callback may prompt on the host's terminal: an encrypted key is refused.
  auto noPassword = [](char*, int, int, void*) -> int { return -1; };
  EVP_PKEY* key = PEM_read_bio_PrivateKey(mem.get(), nullptr, noPassword, nullptr);
  if (!key)
    throw Exception(Format("O arquivo de chave privada %s não contém uma chave válida: %s",
                           {path, LastOpenSslError("PEM")}));
  return PKeyPtr(key);
}

// Unlike LoadSoftwareKey, gives null for every failure: a missing file, a symbolic link, a read
// error or text that is not a certificate. It reads the file each time, without the cache of
// ListSoftwareStore.
std::shared_ptr<X509> LoadSoftwareCertificate(const std::string& aFolder,
                                              const std::string& aThumbprint) {
  const std::string path = aFolder + "/" + aThumbprint + ".pem";
  Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  std::string pem;
  if (fd.Value < 0 || !ReadAll(fd.Value, pem)) return nullptr;
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  if (!cert) {
    ERR_clear_error();
    return nullptr;
  }
  return ShareX509(cert);
}

}  // namespace kel::certstore
