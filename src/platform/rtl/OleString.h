// OLE strings (BSTR): a 4-byte byte length, the UTF-16 data and a terminating 0. The exports
// hand results to hosts in this form; hosts free them with SysFreeString.
#pragma once

#include <cstdint>
#include <string_view>

namespace kel::rtl {

// aText may be null: the string then holds aLength zero characters. Null when memory runs
// out or the length does not fit, as the platform's allocator does: these back C exports,
// which nothing may leave by an exception.
char16_t* OleAlloc(const char16_t* aText, uint32_t aLength) noexcept;
void OleFree(char16_t* aText) noexcept;
uint32_t OleLength(const char16_t* aText) noexcept;

// The result convention of the exports: an empty text is a null pointer; a text that cannot
// be allocated raises std::bad_alloc (a failure is never an empty result).
char16_t* OleResult(std::u16string_view aText);
// Converts UTF-8 to an OLE string result (null when empty).
char16_t* OleResultUtf8(std::string_view aText);

}  // namespace kel::rtl
