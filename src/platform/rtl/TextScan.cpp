// Sixteen bytes a step over ASCII runs (see TextScan.h).
#include "platform/rtl/TextScan.h"

#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace kel::rtl {

#if defined(__SSE2__)
namespace {

__m128i Load(const void* aAt) { return _mm_loadu_si128(static_cast<const __m128i*>(aAt)); }

}  // namespace
#endif

// Where the processor has AVX2 (asked of it at each call: a flag libgcc reads at load), the
// long scans take thirty-two bytes a step first; each gives the place it stopped at, a hit or
// fewer than thirty-two bytes left, for the sixteen-byte steps to go on from.
#if defined(__x86_64__) && defined(__GNUC__)
#define KEL_WIDE_SCANS 1
namespace {

bool Wide() { return __builtin_cpu_supports("avx2"); }

__attribute__((target("avx2"))) std::size_t WideAsciiRun(const char* p, std::size_t i, std::size_t n) {
  for (; i + 32 <= n; i += 32)
    if (const int high = _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i))))
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
  return i;
}

__attribute__((target("avx2"))) std::size_t WideAsciiRun(const char16_t* p, std::size_t i, std::size_t n) {
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
  for (; i + 16 <= n; i += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i clear = _mm256_cmpeq_epi16(_mm256_and_si256(v, high), _mm256_setzero_si256());
    if (const unsigned other = ~static_cast<unsigned>(_mm256_movemask_epi8(clear)))
      return i + static_cast<std::size_t>(__builtin_ctz(other)) / 2;
  }
  return i;
}

// Candidates of a piece of two bytes or more, up to aLast (the last place it may start).
__attribute__((target("avx2"))) std::size_t WideFind(const char* t, std::size_t i, std::size_t aLast,
                                                     const char* piece, std::size_t m, bool& aFound) {
  const __m256i first = _mm256_set1_epi8(piece[0]), final = _mm256_set1_epi8(piece[m - 1]);
  for (; i + 31 <= aLast; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + m - 1));
    unsigned hits = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, final))));
    for (; hits != 0; hits &= hits - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(hits));
      if (std::memcmp(t + at + 1, piece + 1, m - 2) == 0) {
        aFound = true;
        return at;
      }
    }
  }
  return i;
}

}  // namespace
#endif

std::size_t AsciiRun(std::string_view aText, std::size_t aFrom) {
  const char* p = aText.data();
  const std::size_t n = aText.size();
  std::size_t i = aFrom;
#if defined(KEL_WIDE_SCANS)
  if (i + 64 <= n && Wide()) i = WideAsciiRun(p, i, n);
#endif
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16)
    if (const int high = _mm_movemask_epi8(Load(p + i))) return i + static_cast<std::size_t>(__builtin_ctz(high));
#endif
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

std::size_t AsciiRun(std::string_view aText, std::size_t aFrom, char aStop) {
  const char* p = aText.data();
  const std::size_t n = aText.size();
  std::size_t i = aFrom;
#if defined(__SSE2__)
  const __m128i stop = _mm_set1_epi8(aStop);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = Load(p + i);
    if (const int hit = _mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, stop))))
      return i + static_cast<std::size_t>(__builtin_ctz(hit));
  }
#endif
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80 && p[i] != aStop) ++i;
  return i;
}

std::size_t AsciiRun(std::u16string_view aText, std::size_t aFrom) {
  const char16_t* p = aText.data();
  const std::size_t n = aText.size();
  std::size_t i = aFrom;
#if defined(KEL_WIDE_SCANS)
  if (i + 32 <= n && Wide()) i = WideAsciiRun(p, i, n);
#endif
#if defined(__SSE2__)
  // A unit is ASCII when its bits above the lowest seven are clear.
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) {
    const __m128i clear = _mm_cmpeq_epi16(_mm_and_si128(Load(p + i), high), zero);
    if (const int other = ~_mm_movemask_epi8(clear) & 0xFFFF)
      return i + static_cast<std::size_t>(__builtin_ctz(other)) / 2;
  }
#endif
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

std::size_t FindPiece(std::string_view aText, std::string_view aPiece, std::size_t aFrom) {
  const std::size_t m = aPiece.size();
  if (aFrom > aText.size()) return std::string_view::npos;
  if (m == 0) return aFrom;
  if (m > aText.size() - aFrom) return std::string_view::npos;
  const char* t = aText.data();
  const char* piece = aPiece.data();
  if (m == 1) {
    const void* hit = std::memchr(t + aFrom, piece[0], aText.size() - aFrom);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - t) : std::string_view::npos;
  }
  const std::size_t last = aText.size() - m;  // the last place the piece may start
  std::size_t i = aFrom;
#if defined(KEL_WIDE_SCANS)
  if (i + 64 <= last && Wide()) {
    bool found = false;
    i = WideFind(t, i, last, piece, m, found);
    if (found) return i;
  }
#endif
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(piece[0]), final = _mm_set1_epi8(piece[m - 1]);
  for (; i + 15 <= last; i += 16) {
    const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(Load(t + i), first),
                                       _mm_cmpeq_epi8(Load(t + i + m - 1), final));
    for (unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(both)); hits != 0; hits &= hits - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(hits));
      if (std::memcmp(t + at + 1, piece + 1, m - 2) == 0) return at;
    }
  }
#endif
  for (; i <= last; ++i)
    if (t[i] == piece[0] && t[i + m - 1] == piece[m - 1] && std::memcmp(t + i + 1, piece + 1, m - 2) == 0)
      return i;
  return std::string_view::npos;
}

// Aligned blocks never cross a page, so reading the whole block that holds the terminator
// touches no page the string does not; the address and thread sanitizers would still call the
// bytes after it an overflow or a use of freed memory.
__attribute__((no_sanitize("address"))) __attribute__((no_sanitize("thread")))
std::size_t TerminatedLength(const char16_t* aText) {
#if defined(__SSE2__)
  const char16_t* p = aText;
  while (reinterpret_cast<std::uintptr_t>(p) % 16 != 0) {
    if (*p == 0) return static_cast<std::size_t>(p - aText);
    ++p;
  }
  const __m128i zero = _mm_setzero_si128();
  for (;; p += 8) {
    const int nulls = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(p)), zero));
    if (nulls) return static_cast<std::size_t>(p - aText) + static_cast<std::size_t>(__builtin_ctz(nulls)) / 2;
  }
#else
  return std::char_traits<char16_t>::length(aText);
#endif
}

}  // namespace kel::rtl
