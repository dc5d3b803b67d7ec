// The text export that needs no component.
#include "foundation/kelUtils.h"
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
