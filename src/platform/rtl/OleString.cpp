#include "platform/rtl/OleString.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/rtl/Unicode.h"

namespace kel::rtl {

namespace {

// A block is [pages mapped, 0 when allocated][byte length][UTF-16 data][0]: the byte length
// sits right before the data as the format has it, and in front of it what OleFree needs.
// A result of kMapAt bytes or more is given pages of its own, unmapped when freed: freed by the
// host, perhaps on another thread, such a result stayed in the allocator's arena of the
// thread that made it, and the results of other sizes after it fragmented that arena (a
// host's peak memory grew with the number of calls). The allocator's settings are the host's
// own and are left alone.
constexpr std::size_t kHeader = 2 * sizeof(uint32_t);
constexpr std::size_t kMapAt = 256 * 1024;

std::size_t PageSize() noexcept {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// Mapped blocks freed lately, kept for the next big results (a new mapping is written page by
// page, a fault each): at most kPooled blocks and kPooledBytes, the process's; a block serves a
// result that needs from half of it to all of it.
constexpr std::size_t kPooled = 4;
constexpr std::size_t kPooledBytes = 32u << 20;
struct Pool {
  std::mutex Lock;
  std::pair<void*, std::size_t> Blocks[kPooled] = {};
  std::size_t Bytes = 0;
};
// A host may free a result after the library's statics are gone, at its exit: the pool has
// nothing to destroy.
static_assert(std::is_trivially_destructible_v<Pool>);
Pool& ThePool() noexcept {
  static Pool pool;
  return pool;
}

void* MapBlock(std::size_t aSize) noexcept {
  Pool& pool = ThePool();
  {
    const std::lock_guard<std::mutex> hold(pool.Lock);
    for (auto& [block, size] : pool.Blocks) {
      if (!block || size < aSize || size / 2 > aSize) continue;
      void* r = block;
      pool.Bytes -= size;
      block = nullptr;
      return r;
    }
  }
  void* mapped = mmap(nullptr, aSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return mapped == MAP_FAILED ? nullptr : mapped;
}

void UnmapBlock(void* aBlock, std::size_t aSize) noexcept {
  Pool& pool = ThePool();
  {
    const std::lock_guard<std::mutex> hold(pool.Lock);
    if (pool.Bytes + aSize <= kPooledBytes)
      for (auto& [block, size] : pool.Blocks)
        if (!block) {
          block = aBlock;
          size = aSize;
          pool.Bytes += aSize;
          return;
        }
  }
  munmap(aBlock, aSize);
}

// The block with its length and terminator set, its characters left unwritten.
char16_t* AllocUnfilled(std::size_t length) noexcept {
  const std::size_t bytes = length * sizeof(char16_t);
  // The byte length must fit its 4-byte prefix.
  if (length > UINT32_MAX / sizeof(char16_t) || bytes > UINT32_MAX - 8) return nullptr;
  const std::size_t total = kHeader + bytes + sizeof(char16_t);
  uint32_t pages = 0;
  unsigned char* block;
  if (total >= kMapAt) {
    pages = static_cast<uint32_t>((total + PageSize() - 1) / PageSize());
    block = static_cast<unsigned char*>(MapBlock(pages * PageSize()));
  } else {
    block = static_cast<unsigned char*>(std::malloc(total));
  }
  if (!block) return nullptr;
  const auto stored = static_cast<uint32_t>(bytes);
  std::memcpy(block, &pages, sizeof pages);
  std::memcpy(block + sizeof(uint32_t), &stored, sizeof stored);
  auto* data = reinterpret_cast<char16_t*>(block + kHeader);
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
  if (!text) return;
  unsigned char* block = reinterpret_cast<unsigned char*>(text) - kHeader;
  uint32_t pages;
  std::memcpy(&pages, block, sizeof pages);
  if (pages == 0)
    std::free(block);
  else
    UnmapBlock(block, pages * PageSize());
}

// Reads the prefix, so zero characters inside the text count.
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
