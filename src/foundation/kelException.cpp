#include "foundation/kelException.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

#include "foundation/kelLogWriter.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/ProgramDir.h"

namespace kel {

std::string NFeExceptionLogFile() { return rtl::ProgramDirectory() + "nfe_exception.log"; }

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
EkelException::EkelException(CreateFmtTag, const std::string& Msg)
    : EkelException(Seed{"EkelException", Msg, true}) {}
EkelException::EkelException(const Seed& aSeed) : Exception(aSeed.Msg) {}
EkelException::EkelException(const Seed& aSeed, const std::string& aLogFile)
    : Exception(aSeed.Msg), FLogFile(aLogFile) {
  if (FLogFile.empty()) return;
  try {
    LogLine(aSeed.ClassName, aSeed.Msg, aSeed.Formatted, FLogFile);
  } catch (const EkelLogException&) {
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
