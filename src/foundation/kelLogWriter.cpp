#include "foundation/kelLogWriter.h"

#include <cerrno>
#include <cstring>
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
  int error = 0;
  {
    std::lock_guard<std::mutex> guard(LogLock());
    ok = rtl::AppendFileBytes(aFileName, line);
    if (!ok) error = errno;
  }
  if (!ok)
    throw CreateFmt<EkelLogException>("Não foi possível gravar o log no arquivo %s: %s.",
                                      {aFileName, std::strerror(error)});
}

}  // namespace kel
