#include "platform/rtl/FileStamp.h"

#include <sys/stat.h>

#include <ctime>

namespace kel::rtl {

namespace {

int64_t Nanoseconds(const timespec& aTime) {
  return static_cast<int64_t>(aTime.tv_sec) * 1000000000 + aTime.tv_nsec;
}

// Modification times may be kept in steps of two seconds (FAT, some shares); the change time,
// which no one can set back, moves in clock ticks (milliseconds).
constexpr int64_t kModifiedSettleNs = 3'000'000'000;
constexpr int64_t kChangedSettleNs = 50'000'000;

}  // namespace

namespace {

bool Stamp(const std::string& aName, FileStamp& aStamp, bool aRegularOnly) {
  struct stat st {};
  if (aName.empty() || stat(aName.c_str(), &st) != 0) return false;
  if (aRegularOnly && !S_ISREG(st.st_mode)) return false;
  aStamp.Device = st.st_dev;
  aStamp.Inode = st.st_ino;
  aStamp.Size = st.st_size;
  aStamp.Modified = Nanoseconds(st.st_mtim);
  aStamp.Changed = Nanoseconds(st.st_ctim);
  return true;
}

}  // namespace

bool StampOf(const std::string& aName, FileStamp& aStamp) { return Stamp(aName, aStamp, false); }
bool StampOfFile(const std::string& aName, FileStamp& aStamp) { return Stamp(aName, aStamp, true); }

bool Settled(const FileStamp& aStamp) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t at = Nanoseconds(now);
  // A time ahead of the clock (another machine's share) never settles.
  return aStamp.Modified <= at - kModifiedSettleNs && aStamp.Changed <= at - kChangedSettleNs;
}

}  // namespace kel::rtl
