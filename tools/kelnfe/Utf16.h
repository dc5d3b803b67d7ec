// Text between the program (UTF-8, as Linux hands arguments and terminals show text) and the
// library (UTF-16).
#pragma once

#include <string>
#include <string_view>

namespace kelnfe {

// UTF-8 to UTF-16; a byte that starts no valid sequence becomes U+FFFD.
std::u16string ToUtf16(std::string_view aUtf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view aUtf16);

// The bytes of a file as text: without a UTF-8 byte-order mark, as UTF-8 when they are valid
// UTF-8, else as Windows-1252 (files written by Windows programs).
std::u16string DecodeFile(std::string_view aBytes);

}  // namespace kelnfe
