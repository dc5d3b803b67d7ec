// OLE strings (BSTR): a 4-byte byte length, the UTF-16 data and a terminating 0. The exports
// hand results to hosts in this form; hosts free them with SysFreeString.
#pragma once

#include <cstdint>
#include <string_view>

namespace kel::rtl {

// aText may be null: the string then holds aLength zero characters.
char16_t* OleAlloc(const char16_t* aText, uint32_t aLength);
void OleFree(char16_t* aText);
uint32_t OleLength(const char16_t* aText);

// The result convention of the exports: an empty text is a null pointer.
char16_t* OleResult(std::u16string_view aText);
// Converts UTF-8 to an OLE string result (null when empty).
char16_t* OleResultUtf8(std::string_view aText);

}  // namespace kel::rtl
