/*
 * Joins text and line end first, then appends them in a single call under the lock, so lines of
 * different threads do not mix; a failure is raised after the lock is released.
 */
#include "foundation/kelLogWriter.h"

#include <mutex>

#include "kelNFELib.hpp"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"

namespace kel {

namespace {
std::mutex& LogLock() {
  // Created on first use, so logging works even during static initialisation.
  static std::mutex lock;
  return lock;
}
}  // namespace

void AppendLog(std::string_view aText, const std::string& aFileName) {
  std::string line;
  line.reserve(aText.size() + 2);
  line.append(aText);
  line.append("\r\n");
  bool ok;
  {
    std::lock_guard<std::mutex> guard(LogLock());
    ok = rtl::AppendFileBytes(aFileName, line);
  }
  if (!ok)
    throw CreateFmt<EkelLogException>("Não foi possível gravar o log no arquivo %s.", {aFileName});
}

}  // namespace kel
