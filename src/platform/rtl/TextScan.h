// Scans of the texts the exports pass (lots, notes and their results, nearly all ASCII), sixteen
// bytes at a time where the compiler targets SSE2 (the long ones thirty-two where the processor
// has AVX2), a plain loop elsewhere. Stateless; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace kel::rtl {

// The first byte at or after aFrom that is no ASCII (0x80 or above); the size when none.
std::size_t AsciiRun(std::string_view aText, std::size_t aFrom = 0);
// The first byte at or after aFrom that is no ASCII or is aStop; the size when none.
std::size_t AsciiRun(std::string_view aText, std::size_t aFrom, char aStop);
// The first unit at or after aFrom that is no ASCII; the size when none.
std::size_t AsciiRun(std::u16string_view aText, std::size_t aFrom = 0);
// The first aPiece in aText at or after aFrom (npos when none; aFrom for an empty piece):
// candidates are the places where the piece's first and last bytes both stand, sixteen at a
// time.
std::size_t FindPiece(std::string_view aText, std::string_view aPiece, std::size_t aFrom = 0);
// The units before the terminating null of a host's string (which must have one).
std::size_t TerminatedLength(const char16_t* aText);

}  // namespace kel::rtl
