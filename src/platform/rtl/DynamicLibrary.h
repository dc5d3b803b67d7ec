// Run-time loading of a shared library in the platform's terms: a name ending in ".dll" (any
// case) loads the same base name ending in ".so", a name without folder is looked for in the
// program directory first and then in the system's search order. Handles are not shared
// between objects; one object is not for concurrent use.
#pragma once

#include <string>
#include <string_view>

namespace kel::rtl {

// The file that a library name loads: "DanfeKelDriver.dll" -> "DanfeKelDriver.so".
std::string SharedLibraryFileName(std::string_view aName);

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // False when the library cannot be loaded; ErrorMessage() then says why. With aKeepMapped
  // Unload releases the handle but the code stays mapped for the process: for a library whose
  // own dependencies must never be unmapped (GObject-based ones register types that outlive
  // them).
  bool Load(std::string_view aName, bool aKeepMapped = false);
  bool Loaded() const { return FHandle != nullptr; }
  // The address of an exported entry, or null (ErrorMessage() says why).
  void* Entry(const std::string& aName);
  void Unload();
  // The loader's message for the last failure of this object.
  const std::string& ErrorMessage() const { return FError; }

 private:
  void* FHandle = nullptr;
  std::string FError;
};

}  // namespace kel::rtl
