#include "platform/rtl/OleString.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/rtl/Unicode.h"

namespace kel::rtl {

namespace {

// The block with its length and terminator set, its characters left unwritten.
char16_t* AllocUnfilled(std::size_t length) noexcept {
  const std::size_t bytes = length * sizeof(char16_t);
  // The byte length must fit its 4-byte prefix.
  if (length > UINT32_MAX / sizeof(char16_t) || bytes > UINT32_MAX - 8) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
  if (!block) return nullptr;
  const auto stored = static_cast<uint32_t>(bytes);
  std::memcpy(block, &stored, sizeof stored);
  auto* data = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
  data[length] = 0;
  return data;
}

void SetLength(char16_t* text, std::size_t length) noexcept {
  const auto stored = static_cast<uint32_t>(length * sizeof(char16_t));
  std::memcpy(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t), &stored, sizeof stored);
  text[length] = 0;
}

}  // namespace

char16_t* OleAlloc(const char16_t* text, uint32_t length) noexcept {
  char16_t* data = AllocUnfilled(length);
  if (!data) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(length) * sizeof(char16_t);
  if (text)
    std::memcpy(data, text, bytes);
  else
    std::memset(data, 0, bytes);
  return data;
}

void OleFree(char16_t* text) noexcept {
  if (text) std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

uint32_t OleLength(const char16_t* text) noexcept {
  if (!text) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(char16_t);
}

char16_t* OleResult(std::u16string_view text) {
  if (text.empty()) return nullptr;
  // A result never reads as empty because it did not fit.
  if (text.size() > UINT32_MAX / sizeof(char16_t)) throw std::bad_alloc();
  char16_t* r = OleAlloc(text.data(), static_cast<uint32_t>(text.size()));
  if (!r) throw std::bad_alloc();
  return r;
}

// Converted straight into the block the host gets: one allocation, no text in between.
char16_t* OleResultUtf8(std::string_view text) {
  if (text.empty()) return nullptr;
  const std::size_t room = Utf16Length(text);
  char16_t* r = AllocUnfilled(room);
  if (!r) throw std::bad_alloc();
  try {
    SetLength(r, Utf8ToUtf16(text, r, room));
  } catch (...) {
    OleFree(r);
    throw;
  }
  return r;
}

}  // namespace kel::rtl
