// A fresh folder under the system's temporary directory, removed with everything in it.
#pragma once

#include <string>

namespace kel::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // With a trailing "/".
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& name) const { return FPath + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;

 private:
  std::string FPath;
};

// Points the program directory at a folder for the life of the object.
class ProgramDirScope {
 public:
  explicit ProgramDirScope(const std::string& folder);
  ~ProgramDirScope();

 private:
  std::string FPrevious;
};

}  // namespace kel::test
