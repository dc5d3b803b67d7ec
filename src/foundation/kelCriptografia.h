// The scrambler with which the certificate PIN is stored in the configuration. It hides the
// PIN from a casual look; it is not encryption. Tables and marker are this library's own.
#pragma once

#include <string>
#include <string_view>

namespace kel {

class TkelCriptografia {
 public:
  // Empty stays empty, a scrambled text stays as it is.
  static std::string Encrypt(std::string_view aValue);
  // A text that is not scrambled is returned unchanged.
  static std::string Decrypt(std::string_view aValue);
  static bool IsScrambled(std::string_view aValue);
  // Characters found in none of the tables are kept as they are.
  static std::string Substitute(std::string_view aValue);
};

}  // namespace kel
