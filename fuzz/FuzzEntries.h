// The readers of outside input, each as one entry that takes arbitrary bytes: the libFuzzer
// programs of fuzz/ call them, and the normal suite replays the inputs kept under
// fuzz/regressions/<entry>/ through the same entries. An entry swallows the library's own
// failures (kel::Exception: input refused with a message); anything else leaving it (another
// exception, a process abort, a sanitizer report) is a fault. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kel::fuzz {

struct Entry {
  const char* Name;  // also the folder of its seed corpus and of its regression inputs
  void (*Run)(std::string_view aInput);
};

// Every entry, in a fixed order.
std::span<const Entry> Entries();
// The entry of that name; null when there is none.
const Entry* FindEntry(std::string_view aName);
// Runs the entry over the bytes; what libFuzzer's LLVMFuzzerTestOneInput returns.
int RunEntry(const Entry& aEntry, const uint8_t* aData, std::size_t aSize);

}  // namespace kel::fuzz
