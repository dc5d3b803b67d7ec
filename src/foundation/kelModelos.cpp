/*
 * Template texts go through one process-wide cache that holds them with accents already removed,
 * so a hit repeats neither the read nor the conversion.
 */
#include "foundation/kelModelos.h"

#include <memory>

#include "foundation/kelUtils.h"
#include "platform/rtl/FileStamp.h"
#include "platform/rtl/Files.h"

namespace kel {

namespace {

// The last 64 files: the request, envelope and signing templates of a few states.
rtl::StampedCache<std::string>& Modelos() {
  static rtl::StampedCache<std::string> modelos(64);
  return modelos;
}

std::shared_ptr<const std::string> Ler(const std::string& aFileName) {
  return std::make_shared<const std::string>(RemoverAcentos(ReadTextFile(aFileName)));
}

}  // namespace

std::string LerModelo(const std::string& aFileName) {
  // Returns a copy, so the caller's text does not depend on the cached entry.
  return *Modelos().Get(aFileName, [&] { return Ler(aFileName); });
}

bool LerModeloSeExiste(const std::string& aFileName, std::string& aTexto) {
  rtl::FileStamp stamp;
  // On false, aTexto keeps whatever it held before.
  if (!rtl::StampOfFile(rtl::NormalizePath(aFileName), stamp)) return false;
  aTexto = *Modelos().Get(aFileName, stamp, [&] { return Ler(aFileName); });
  return true;
}

}  // namespace kel
