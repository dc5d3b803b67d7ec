// A folder of one call: made with mode 0700 and a name no one can guess under a parent folder,
// removed with everything in it when the object goes. Files staged there are safe from other
// users; they are still created without following links and never over an existing name.
// One object per call; not shared between threads.
#pragma once

#include <string>
#include <string_view>

namespace kel::rtl {

class PrivateFolder {
 public:
  // Makes "<aParent>/kelnfe-XXXXXX"; Made() tells whether it was made (errno says why not).
  explicit PrivateFolder(const std::string& aParent);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  bool Made() const { return !FPath.empty(); }
  // With a trailing "/"; "" when it was not made.
  const std::string& Path() const { return FPath; }

  // Writes a new file (its full name, inside the folder) (O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600); false when the
  // name exists (a link included) or the write fails, with errno set.
  bool CreateFile(const std::string& aName, std::string_view aBytes) const;

 private:
  std::string FPath;
};

// The system's folder for temporary files: $TMPDIR when set, else /tmp; with a trailing "/".
std::string TemporaryFolder();

}  // namespace kel::rtl
