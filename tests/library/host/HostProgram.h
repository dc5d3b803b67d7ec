// A host's program directory of its own (configuration, servers files that reach no service,
// the print driver that records what it is handed, certificate stores in temporary folders)
// and the built library loaded over it with dlopen, so the program directory the library
// reads at load is this one. One per test; the environment is restored after.
#pragma once

#include <dlfcn.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kelNFELib.h"

namespace kel::host {

// A PKCS#12 file made for the host tests: a self-signed certificate with its key, valid until
// 31/10/2036 12:00 UTC, and its subject as the store renders it.
struct HostPfx {
  std::string File;
  std::string Password;
  std::string Subject;
  std::string Thumbprint;
};

class HostProgram {
 public:
  // aConfig: keys of the [NFE], [SCAN] and [DPEC] sections over the fixture's (an empty value drops
  // the key); aWriteConfig false leaves the program directory without nfeConfig.ini; aHome,
  // when given, is the program directory the library is told of instead of the folder made.
  explicit HostProgram(const std::map<std::string, std::string>& aConfig = {},
                       bool aWriteConfig = true, const std::string& aHome = {});
  ~HostProgram();
  HostProgram(const HostProgram&) = delete;
  HostProgram& operator=(const HostProgram&) = delete;

  // The export named; a missing one fails the test that asks.
  template <class F>
  F Fn(const char* aName) const {
    return reinterpret_cast<F>(Symbol(aName));
  }
  void* Symbol(const char* aName) const;

  // With a trailing "/".
  const std::string& Dir() const { return FDir; }
  std::string Config() const { return FDir + "nfeConfig.ini"; }
  std::string LogDir() const { return FDir + "Log dir/"; }
  std::string DestDir() const { return FDir + "dest/"; }
  // The records of the print driver: command, parameter lines and XML of each call.
  struct DriverCall {
    std::string Command;
    std::vector<std::string> Lines;
    std::string Xml;
  };
  std::vector<DriverCall> DriverCalls() const;
  void Write(const std::string& aName, const std::string& aBytes) const;
  std::string Read(const std::string& aName) const;

  static const HostPfx& Pfx();
  // The folder of the built installation data (the tests' KELNFE_HOME).
  static const std::string& Installation();

 private:
  std::string FDir;
  std::map<std::string, std::string> FSavedEnv;
  void* FHandle = nullptr;
};

// UTF-8 <-> the library's UTF-16, for the tests.
std::u16string U16(const std::string& aText);
std::string U8(const kelOLECHAR* aText);
// An OLE result as UTF-8, freed through the library; a null result reads as "(null)".
std::string Take(const HostProgram& aProgram, kelBSTR aResult);
// The message of what the call raised; "(no failure)" when it returned.
std::string Failure(const std::function<void()>& aCall);

}  // namespace kel::host

// The export of that name in the program's library, typed as the header declares it.
#define KEL_EXPORT(aProgram, aName) (aProgram).Fn<decltype(&::aName)>(#aName)
