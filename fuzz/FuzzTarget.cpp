// One libFuzzer program: the entry named by KELNFE_FUZZ_ENTRY when it was compiled.
#include <cstddef>
#include <cstdint>

#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  static const kel::fuzz::Entry* const entry = kel::fuzz::FindEntry(KELNFE_FUZZ_ENTRY);
  if (!entry) __builtin_trap();  // a program built for an entry that is not in the table
  return kel::fuzz::RunEntry(*entry, aData, aSize);
}
