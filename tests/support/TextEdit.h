// Test helpers for text fixtures: a file's bytes, and a text with one piece replaced.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kel::test {

inline std::string ReadAll(const std::string& aName) {
  std::ifstream in(aName, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first occurrence of aFrom replaced; fails the test when the piece is not there.
inline std::string Replaced(std::string aText, const std::string& aFrom, const std::string& aTo) {
  const size_t at = aText.find(aFrom);
  EXPECT_NE(at, std::string::npos) << aFrom;
  if (at != std::string::npos) aText.replace(at, aFrom.size(), aTo);
  return aText;
}

}  // namespace kel::test
