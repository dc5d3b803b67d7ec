#include "foundation/kelException.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "foundation/kelLogWriter.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/ProgramDir.h"

namespace kel {

namespace {

constexpr const char* kExceptionLog = "nfe_exception.log";

// The program directory of an installation is not a normal user's to write: the user's own
// state folder takes the log then. Looked at on each exception (only failures pay for it).
bool CanAppendIn(const std::string& aDir) {
  const std::string file = aDir + kExceptionLog;
  if (::access(file.c_str(), F_OK) == 0) return ::access(file.c_str(), W_OK) == 0;
  return ::access(aDir.c_str(), W_OK | X_OK) == 0;
}

// ${XDG_STATE_HOME:-~/.local/state}/kelnfe/, made (0700) when missing; "" without a home.
std::string UserStateFolder() {
  std::string base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
    base = rtl::IncludeTrailingPathDelimiter(state);
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = rtl::IncludeTrailingPathDelimiter(home) + ".local/state/";
  } else {
    return {};
  }
  const std::string dir = base + "kelnfe/";
  if (!rtl::DirectoryExists(dir)) {
    rtl::ForceDirectories(base);
    ::mkdir(dir.c_str(), 0700);
  }
  return dir;
}

}  // namespace

std::string NFeExceptionLogFile() {
  const std::string& program = rtl::ProgramDirectory();
  if (CanAppendIn(program)) return program + kExceptionLog;
  const std::string state = UserStateFolder();
  // With no folder of the user's the program directory is named, and its write fails there.
  return (state.empty() ? program : state) + kExceptionLog;
}

namespace {

// "[date] thread -  Class : message" (Create: two blanks after the dash; CreateFmt: one).
void LogLine(const char* className, const std::string& msg, bool formatted,
             const std::string& logFile) {
  const std::string stamp = rtl::FormatDateTime("dd/mm/yyyy hh:nn:ss:zzz", rtl::Now());
  const auto thread = static_cast<int64_t>(::syscall(SYS_gettid));
  std::string line = "[" + stamp + "] " + std::to_string(thread) + (formatted ? " - " : " -  ") +
                     className + " : " + msg;
  AppendLog(line, logFile);
}

// One slot for each thread, so threads need no lock; a later failure on the same thread replaces
// an earlier one.
thread_local UnloggedException tUnlogged;

}  // namespace

void AppendExceptionLog(const char* aClassName, const std::string& aText) noexcept {
  try {
    LogLine(aClassName, aText, false, NFeExceptionLogFile());
  } catch (...) {
  }
}

UnloggedException TakeUnloggedException() { return std::exchange(tUnlogged, UnloggedException{}); }

EkelException::EkelException(const std::string& Msg) : EkelException(Seed{"EkelException", Msg, false}) {}
// The message arrives already formatted; the tag only sets the flag that chooses the spacing in
// the log line.
EkelException::EkelException(CreateFmtTag, const std::string& Msg)
    : EkelException(Seed{"EkelException", Msg, true}) {}
EkelException::EkelException(const Seed& aSeed) : Exception(aSeed.Msg) {}
EkelException::EkelException(const Seed& aSeed, const std::string& aLogFile)
    : Exception(aSeed.Msg), FLogFile(aLogFile) {
  // Without a file name the exception is raised but not logged, which is the case for a plain
  // EkelException.
  if (FLogFile.empty()) return;
  try {
    // The name must come from the seed: during this constructor the derived part does not exist
    // yet, so a call to ClassName() would give "EkelException".
    LogLine(aSeed.ClassName, aSeed.Msg, aSeed.Formatted, FLogFile);
  } catch (const EkelLogException&) {
    // Kept before the rethrow, because throwing out of the constructor means the intended
    // exception never comes into being and its text would be lost.
    tUnlogged = {aSeed.ClassName, aSeed.Msg};
    throw;
  }
}
EkelException::~EkelException() = default;
const char* EkelException::ClassName() const noexcept { return "EkelException"; }

EkelNFeException::EkelNFeException(const std::string& Msg)
    : EkelNFeException(Seed{"EkelNFeException", Msg, false}) {}
EkelNFeException::EkelNFeException(CreateFmtTag, const std::string& Msg)
    : EkelNFeException(Seed{"EkelNFeException", Msg, true}) {}
EkelNFeException::EkelNFeException(const Seed& aSeed)
    : EkelException(aSeed, NFeExceptionLogFile()) {}
EkelNFeException::~EkelNFeException() = default;
const char* EkelNFeException::ClassName() const noexcept { return "EkelNFeException"; }

#define KELNFE_DEFINE_EXCEPTION(Name, Parent)                                           \
  Name::Name(const std::string& Msg) : Name(Seed{#Name, Msg, false}) {}                  \
  Name::Name(CreateFmtTag, const std::string& Msg) : Name(Seed{#Name, Msg, true}) {}     \
  Name::Name(const Seed& aSeed) : Parent(aSeed) {}                                       \
  Name::~Name() = default;                                                               \
  const char* Name::ClassName() const noexcept { return #Name; }

KELNFE_EXCEPTION_LIST(KELNFE_DEFINE_EXCEPTION)

}  // namespace kel
