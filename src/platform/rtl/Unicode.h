// UTF-8 <-> UTF-16 conversion and the decoding of text files (byte-order mark, UTF-8, or
// Windows-1252 for files made on Windows hosts). Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kel::rtl {

// Raises EConvertError on a lone surrogate.
std::string Utf16ToUtf8(std::u16string_view aText);
// Index of the first lone surrogate, or npos.
std::size_t FindLoneSurrogate(std::u16string_view aText);
// The EConvertError for a lone surrogate at index aIndex.
[[noreturn]] void RaiseLoneSurrogate(std::size_t aIndex);

// Raises EConvertError on bytes that are not UTF-8.
std::u16string Utf8ToUtf16(std::string_view aText);
// The same into aOut, which has room for aRoom units (Utf16Length of the text is enough);
// gives the units written. Raises EConvertError when the text does not fit.
std::size_t Utf8ToUtf16(std::string_view aText, char16_t* aOut, std::size_t aRoom);

bool IsValidUtf8(std::string_view aBytes);

// Text of a file's bytes in the library's UTF-8: a byte-order mark selects UTF-8 or UTF-16;
// without one, valid UTF-8 stays, anything else is read as Windows-1252.
std::string DecodeText(std::string_view aBytes);

// Number of UTF-16 code units the UTF-8 text takes (the platform's character count).
std::size_t Utf16Length(std::string_view aUtf8);

// Decodes one code point of valid UTF-8 at aPos, advancing aPos. Invalid bytes yield U+FFFD.
char32_t NextCodePoint(std::string_view aText, std::size_t& aPos);
void AppendUtf8(std::string& aOut, char32_t aCode);
// One code point as one UTF-16 unit, or a surrogate pair above U+FFFF.
void AppendUtf16(std::u16string& aOut, char32_t aCode);

}  // namespace kel::rtl
