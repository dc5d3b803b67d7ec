/*
 * Wraps the system loader: Load turns the platform's name into a file name and opens it, Entry
 * looks up symbols in the open handle, and Unload gives the handle back. FError carries the text
 * of the last failure between calls.
 */
#include "platform/rtl/DynamicLibrary.h"

#include <dlfcn.h>

#include "platform/rtl/Files.h"
#include "platform/rtl/ProgramDir.h"
#include "platform/rtl/SysUtils.h"

namespace kel::rtl {

namespace {

// dlerror clears its message as it returns it, so it is read just once.
std::string LastLoaderError(const std::string& aFallback) {
  const char* e = ::dlerror();
  return e ? std::string(e) : aFallback;
}

}  // namespace

std::string SharedLibraryFileName(std::string_view aName) {
  std::string name = NormalizePath(aName);
  if (name.size() >= 4 && SameText(std::string_view(name).substr(name.size() - 4), ".dll"))
    name.replace(name.size() - 4, 4, ".so");
  return name;
}

DynamicLibrary::~DynamicLibrary() { Unload(); }

// The previous library is released first, so a failed Load leaves none loaded.
bool DynamicLibrary::Load(std::string_view aName, bool aKeepMapped) {
  Unload();
  const std::string file = SharedLibraryFileName(aName);
  if (file.empty()) {
    FError = "empty library name";
    return false;
  }
  std::string path = file;
  // Without a folder: the program directory first; dlopen's own search otherwise.
  if (file.find('/') == std::string::npos && FileExists(ProgramDirectory() + file))
    path = ProgramDirectory() + file;
  ::dlerror();
  // RTLD_NOW makes unresolved functions fail here rather than at their first call.
  FHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (aKeepMapped ? RTLD_NODELETE : 0));
  if (!FHandle) {
    FError = LastLoaderError("cannot load " + path);
    return false;
  }
  FError.clear();
  return true;
}

void* DynamicLibrary::Entry(const std::string& aName) {
  if (!FHandle) {
    // An earlier Load failure stays as the explanation.
    if (FError.empty()) FError = "library not loaded";
    return nullptr;
  }
  ::dlerror();
  void* p = ::dlsym(FHandle, aName.c_str());
  if (!p) FError = LastLoaderError("undefined symbol: " + aName);
  return p;
}

void DynamicLibrary::Unload() {
  if (FHandle) ::dlclose(FHandle);
  FHandle = nullptr;
}

}  // namespace kel::rtl
