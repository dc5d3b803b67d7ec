// A file's identity and times, the key of what the process keeps of a file between calls, and
// a small cache of values made from files under that key. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kel::rtl {

struct FileStamp {
  uint64_t Device = 0, Inode = 0;
  int64_t Size = 0;
  int64_t Modified = 0, Changed = 0;  // nanoseconds
  bool operator==(const FileStamp&) const = default;
};

// False when the name cannot be looked at (missing, no right).
bool StampOf(const std::string& aName, FileStamp& aStamp);
// The same, false also when the name is no regular file (a folder, a device).
bool StampOfFile(const std::string& aName, FileStamp& aStamp);

// A file changed just now may change again with the same times (file systems keep times in
// steps of a clock tick, some of two seconds): what is made of it then is not kept, and the
// file is read again next time. Settled: modified over 3 s and changed over 50 ms ago.
bool Settled(const FileStamp& aStamp);

// The values made from the last aCapacity files, each kept while its file's stamp stays the
// same. Get makes the value outside the lock (two threads may both make it; one is kept).
template <class T>
class StampedCache {
 public:
  explicit StampedCache(std::size_t aCapacity) : FCapacity(aCapacity) {}

  // aMake reads the file and makes its value; a value made of a file whose stamp cannot be
  // taken, or that is not settled, is handed back without being kept.
  std::shared_ptr<const T> Get(const std::string& aName,
                               const std::function<std::shared_ptr<const T>()>& aMake) {
    FileStamp stamp;
    if (!StampOf(aName, stamp)) return aMake();
    return Get(aName, stamp, aMake);
  }

  // The same with the file's stamp the caller has just taken (one look at the file, not two).
  std::shared_ptr<const T> Get(const std::string& aName, const FileStamp& aStamp,
                               const std::function<std::shared_ptr<const T>()>& aMake) {
    {
      std::lock_guard lock(FMutex);
      for (std::size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i].Name == aName) {
          if (FEntries[i].Stamp == aStamp) return FEntries[i].Value;
          FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
    }
    std::shared_ptr<const T> value = aMake();
    // The stamp taken before the read: a change during it shows as a new stamp next time.
    if (!value || !Settled(aStamp)) return value;
    std::lock_guard lock(FMutex);
    for (const Entry& e : FEntries)
      if (e.Name == aName) return value;
    if (FEntries.size() >= FCapacity) FEntries.erase(FEntries.begin());
    FEntries.push_back({aName, aStamp, value});
    return value;
  }

  void Clear() {
    std::lock_guard lock(FMutex);
    FEntries.clear();
  }

 private:
  struct Entry {
    std::string Name;
    FileStamp Stamp;
    std::shared_ptr<const T> Value;
  };
  const std::size_t FCapacity;
  std::mutex FMutex;
  std::vector<Entry> FEntries;  // oldest first
};

}  // namespace kel::rtl
