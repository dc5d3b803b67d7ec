/*
 * Keeps text in a memory buffer with a write position. Add writes at that position, Line finds its
 * piece by scanning for carriage returns, and replacing the content moves the position to the end
 * so that later lines are appended.
 */
#include "foundation/kelStringStream.h"

#include "foundation/kelException.h"
#include "platform/rtl/Files.h"

namespace kel {

void TkelStringStream::Add(const std::string& s) {
  const std::string piece = s + "\r";
  // A stream write overwrites from the position and extends the stream when needed.
  if (fPosition + piece.size() > fData.size()) fData.resize(fPosition + piece.size());
  fData.replace(fPosition, piece.size(), piece);
  fPosition += piece.size();
  ++fCount;
}

std::string TkelStringStream::Line(int aIndex) const {
  if (aIndex < 0) return std::string();
  std::size_t start = 0;
  for (int i = 0; i < aIndex; ++i) {
    const std::size_t cr = fData.find('\r', start);
    if (cr == std::string::npos) return std::string();
    start = cr + 1;
  }
  // After Add("a") and Add("bc") the data is "a\rbc\r", and Line(1) runs from 2 to 4. A last piece
  // without a carriage return is returned up to the end.
  const std::size_t end = fData.find('\r', start);
  return fData.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void TkelStringStream::LoadFromFile(const std::string& aFileName) {
  std::string bytes;
  // Reading into a local buffer leaves the old content intact when the file cannot be read.
  if (!rtl::ReadFileBytes(aFileName, bytes))
    throw CreateFmt<EkelFileNotFoundException>("Arquivo: %s não encontrado.", {aFileName});
  SetDataString(std::move(bytes));
}

void TkelStringStream::SetDataString(std::string aText) {
  fData = std::move(aText);
  fPosition = fData.size();
}

}  // namespace kel
