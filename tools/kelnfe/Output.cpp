/*
 * Normalises line breaks, reports errors and settles the exit status. Both ReportError forms pass
 * their text through ForTerminal. FinishOutput has to run last, as it judges what was written
 * before it.
 */
#include "Output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>


namespace kelnfe {

std::string ForTerminal(std::string_view aText) {
  std::string r;
  r.reserve(aText.size());
  for (std::size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] != '\r') {
      r += aText[i];
    } else if (i + 1 >= aText.size() || aText[i + 1] != '\n') {
      // A CR before LF is dropped instead, as the LF is copied on the next pass; CR CR LF thus
      // gives two breaks.
      r += '\n';
    }
  }
  return r;
}

int ReportError(const std::string& aText) {
  std::cerr << ForTerminal(aText) << "\n";
  return 1;
}

int ReportError(const kel::Exception& aError) {
  return ReportError(std::string(aError.ClassName()) + ": " + aError.Message());
}

int FinishOutput(int aStatus) {
  // Cleared so that an older, unrelated error is not given as the reason.
  errno = 0;
  std::cout.flush();
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout;
  if (!failed) return aStatus;
  // Saved before cerr is written, which may change errno.
  const int error = errno;
  std::cerr << "kelnfe: the output could not be written"
            << (error ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
  return aStatus != 0 ? aStatus : 1;
}

}  // namespace kelnfe
