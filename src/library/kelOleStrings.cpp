// The OLE-string functions hosts free results with.
#include "kelNFELib.h"
#include "platform/rtl/OleString.h"

extern "C" {

KELNFE_API kelBSTR SysAllocStringLen(const kelOLECHAR* aText, uint32_t aLength) {
  return kel::rtl::OleAlloc(aText, aLength);
}

KELNFE_API void SysFreeString(kelBSTR aText) { kel::rtl::OleFree(aText); }

KELNFE_API uint32_t SysStringLen(kelBSTR aText) { return kel::rtl::OleLength(aText); }

// Frees both members of a second-form failure and leaves them null.
KELNFE_API void kelFreeError(kelError* aError) {
  if (!aError) return;
  SysFreeString(aError->ClassName);
  SysFreeString(aError->Message);
  *aError = kelError{nullptr, nullptr};
}

}  // extern "C"
