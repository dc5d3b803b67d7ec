// The export table: thin wrappers that convert arguments, run one operation and convert the
// result. No export catches: failures leave as the library's exceptions.
#include "foundation/kelUtils.h"
#include "kelNFELib.h"
#include "library/kelNFELibrary.h"

using namespace kel::library;

extern "C" {

KELNFE_API kelBSTR RemoverAcentos(const kelOLECHAR* aTexto) {
  // Needs no component and no configuration. The letters it replaces are single UTF-16 units,
  // so it works on the host's text directly.
  CheckStarted();
  return Result(std::u16string_view(kel::RemoverAcentos(ArgUtf16(aTexto))));
}

}  // extern "C"
