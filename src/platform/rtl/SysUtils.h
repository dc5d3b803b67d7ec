// The platform's small string routines. Letter case folds ASCII only, as the platform's
// UpperCase and SameText do; trimming removes blanks and control characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kel::rtl {

std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);

// Raise EConvertError "'x' is not a valid integer value".
int StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);
bool TryStrToInt64(std::string_view s, int64_t& value);
std::string IntToStr(int64_t v);

std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// The first place of a piece of text at or after aFrom, npos when none: string_view::find's
// answer, by FindPiece (find stops at every first character, and '<' begins every tag).
std::size_t FindText(std::string_view aText, std::string_view aPiece, std::size_t aFrom = 0);
std::vector<std::string> Split(std::string_view s, char delimiter);

}  // namespace kel::rtl
