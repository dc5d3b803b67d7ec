// Files and directories in the platform's terms. Names may use "\" or "/"; "/" is used inside.
// A file "in use" is one on which a writer (another open descriptor) holds an exclusive flock;
// a reader's shared lock does not make it so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kel::rtl {

// "\" becomes "/"; a drive name "X:\dir\file" (any letter case) lies in DriveFolder('X').
std::string NormalizePath(std::string_view name);
// A name "has a drive" when it begins with "/" or with a drive letter and ":"; "\Log" is
// root-relative and has none.
bool HasDrive(std::string_view name);
// The folder a drive letter names: ${KELNFE_DRIVES:-/media/kelnfe}/X with the letter in upper
// case, where the network share mapped to the drive is mounted. "" for a non-letter.
std::string DriveFolder(char letter);
bool FileExists(const std::string& name);
bool DirectoryExists(const std::string& name);
// What a name is, in one look at the file system: FileExists and DirectoryExists at once.
enum class PathKind { None, File, Directory, Other };
PathKind KindOfPath(const std::string& name);
// Creates every missing folder of the path; false when one cannot be made.
bool ForceDirectories(const std::string& name);
bool DeleteFile(const std::string& name);

std::string IncludeTrailingPathDelimiter(std::string_view name);
std::string ExcludeTrailingPathDelimiter(std::string_view name);
// The folder part with its final separator, "" when there is none.
std::string ExtractFilePath(std::string_view name);
std::string ExtractFileName(std::string_view name);
std::string ExtractFileExt(std::string_view name);
std::string ChangeFileExt(std::string_view name, std::string_view ext);

// The platform's wildcard match: "*" and "?", letter case ignored, "*.*" matches every name.
bool MatchesMask(std::string_view fileName, std::string_view mask);
// Names (without folder) of the regular files of a folder that match the mask, sorted.
std::vector<std::string> FindFiles(const std::string& folder, std::string_view mask);

bool ReadFileBytes(const std::string& name, std::string& bytes);
// Writes the whole file in place under an exclusive lock; false on any failure, with errno
// set, and a file this call made is removed again.
bool WriteFileBytes(const std::string& name, std::string_view bytes);
// Appends under an exclusive lock, creating the file; false on any failure, with errno set,
// and the file as it was before (a file this call made is removed again).
bool AppendFileBytes(const std::string& name, std::string_view bytes);
// Writes a new file beside the target and renames it into place (a link's target, its mode
// and, for root, its owner are kept): a failure, a full disk among them, leaves the file that
// was there whole. false on any failure, with errno set.
bool ReplaceFileBytes(const std::string& name, std::string_view bytes);
// The same, the new file flushed to the disk before the rename and the folder after it: a crash
// of the machine leaves the old file or the new one, whole.
bool ReplaceFileBytesDurable(const std::string& name, std::string_view bytes);

bool IsFileInUse(const std::string& name);

// Holds an exclusive flock on an open file for the life of the object.
class ExclusiveFileLock {
 public:
  explicit ExclusiveFileLock(const std::string& name);
  ~ExclusiveFileLock();
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
  bool Held() const { return FFd >= 0; }

 private:
  int FFd = -1;
};

}  // namespace kel::rtl
