// What every export shares: the start-up check, argument and result conversion.
#pragma once

#include <string>
#include <string_view>

#include "kelNFELib.h"

namespace kel::library {

// Raises EkelSignatureException "can not initialize COM Lib" when start-up failed at load.
void CheckStarted();
// A null pointer reads as an empty text; a lone surrogate raises EConvertError.
std::string Arg(const kelOLECHAR* aText);
std::u16string_view ArgUtf16(const kelOLECHAR* aText);
// An empty result is a null pointer.
kelBSTR Result(const std::string& aText);
kelBSTR Result(std::u16string_view aText);

}  // namespace kel::library
