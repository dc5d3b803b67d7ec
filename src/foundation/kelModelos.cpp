#include "foundation/kelModelos.h"

#include <memory>

#include "foundation/kelUtils.h"
#include "platform/rtl/FileStamp.h"

namespace kel {

std::string LerModelo(const std::string& aFileName) {
  // The last 64 files: the request, envelope and signing templates of a few states.
  static rtl::StampedCache<std::string> modelos(64);
  return *modelos.Get(aFileName, [&] {
    return std::make_shared<const std::string>(RemoverAcentos(ReadTextFile(aFileName)));
  });
}

}  // namespace kel
