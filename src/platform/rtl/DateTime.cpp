/*
 * Converts between calendar fields, the fractional day number and text. Encoding checks the
 * fields, counts days from 1970-01-01 and shifts them to the platform's day 0; decoding takes the
 * same path backwards. Now reads the clock into DateParts and encodes them, while FormatDateTime
 * on a day number decodes first and then formats the parts. The only shared state is the constant
 * kEpochOffset, so calls need no order.
 */
#include "platform/rtl/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "kelNFELib.hpp"

namespace kel::rtl {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Days from 0000-03-01 style civil computation; 1899-12-30 is day 0 of the platform.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day last: 2024-02-29 belongs to year 2023
  // here.
  y -= m <= 2;
  // The adjustment makes the division round down for negative years: -1 falls in era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 is the number of days before the month: 0 for
  // March, 31 for April, 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, by the same eras and March-based years.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The corrections remove the leap days before dividing by 365. The last day of an era, 146096,
  // becomes 145999 and gives year 399 instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// This is -25569: subtracted when encoding and added back when decoding.
const int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);

std::string Two(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

bool IsValidDate(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

bool TryEncodeDate(int y, int m, int d, TDateTime& value) {
  if (!IsValidDate(y, m, d)) return false;
  // 1900-01-01 gives 2.
  value = static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) -
                              kEpochOffset);
  return true;
}

TDateTime EncodeDate(int y, int m, int d) {
  TDateTime v;
  if (!TryEncodeDate(y, m, d, v)) throw EConvertError("Invalid argument to date encode");
  return v;
}

TDateTime EncodeTime(int h, int n, int s, int ms) {
  if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
    throw EConvertError("Invalid argument to time encode");
  // 18:00 is 64800000 ms, which gives 0.75.
  return static_cast<double>(((h * 60 + n) * 60 + s) * 1000 + ms) / kMsPerDay;
}

TDateTime EncodeDateTime(const DateParts& p) {
  return EncodeDate(p.Year, p.Month, p.Day) + EncodeTime(p.Hour, p.Minute, p.Second, p.MSec);
}

DateParts DecodeDateTime(TDateTime value) {
  // Round to the millisecond first so 23:59:59.9995 does not show as 1000 ms.
  const auto total = static_cast<int64_t>(std::llround(value * kMsPerDay));
  int64_t days = total / kMsPerDay;
  int64_t ms = total % kMsPerDay;
  // Before day 0 the remainder is negative, so a day is borrowed: -0.75 becomes day -1 at 06:00,
  // matching EncodeDateTime, which adds the time to the date.
  if (ms < 0) {
    ms += kMsPerDay;
    --days;
  }
  DateParts p;
  CivilFromDays(days + kEpochOffset, p.Year, p.Month, p.Day);
  p.MSec = static_cast<int>(ms % 1000);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Hour = static_cast<int>(ms / 3600000);
  return p;
}

TDateTime Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&secs, &local);
  DateParts p;
  p.Year = local.tm_year + 1900;
  p.Month = local.tm_mon + 1;
  p.Day = local.tm_mday;
  p.Hour = local.tm_hour;
  p.Minute = local.tm_min;
  // The system may report second 60 for a leap second, which EncodeTime would reject.
  p.Second = local.tm_sec > 59 ? 59 : local.tm_sec;
  p.MSec = static_cast<int>(ms % 1000);
  return EncodeDateTime(p);
}

std::string FormatDateTime(std::string_view pattern, TDateTime value) {
  return FormatDateTime(pattern, DecodeDateTime(value));
}

std::string FormatDateTime(std::string_view f, const DateParts& p) {
  std::string out;
  // Tells minutes from months for "m". Separators and quoted text leave it set, so "hh:mm" prints
  // minutes; a following date letter, "n", "s" or "m" itself clears it.
  bool afterHour = false;
  std::size_t i = 0;
  // Counts the repeats of a letter from i in either case; c must be lower case.
  auto run = [&](char c) {
    std::size_t n = 0;
    while (i + n < f.size() && (f[i + n] | 0x20) == c) ++n;
    return n;
  };
  while (i < f.size()) {
    const char c = f[i];
    const char lc = static_cast<char>(c | 0x20);
    if (c == '"' || c == '\'') {
      const std::size_t e = f.find(c, i + 1);
      // Without a closing quote the rest of the pattern is copied as text.
      const std::size_t stop = e == std::string_view::npos ? f.size() : e;
      out.append(f.substr(i + 1, stop - i - 1));
      i = stop == f.size() ? stop : stop + 1;
      continue;
    }
    if (lc == 'y') {
      const std::size_t n = run('y');
      out += n <= 2 ? Two(p.Year % 100) : std::to_string(p.Year);
      i += n;
      afterHour = false;
    } else if (lc == 'm') {
      const std::size_t n = run('m');
      const int v = afterHour ? p.Minute : p.Month;
      out += n >= 2 ? Two(v) : std::to_string(v);
      i += n;
      afterHour = false;
    } else if (lc == 'd') {
      const std::size_t n = run('d');
      out += n >= 2 ? Two(p.Day) : std::to_string(p.Day);
      i += n;
      afterHour = false;
    } else if (lc == 'h') {
      const std::size_t n = run('h');
      out += n >= 2 ? Two(p.Hour) : std::to_string(p.Hour);
      i += n;
      afterHour = true;
    } else if (lc == 'n') {
      const std::size_t n = run('n');
      out += n >= 2 ? Two(p.Minute) : std::to_string(p.Minute);
      i += n;
      afterHour = false;
    } else if (lc == 's') {
      const std::size_t n = run('s');
      out += n >= 2 ? Two(p.Second) : std::to_string(p.Second);
      i += n;
      afterHour = false;
    } else if (lc == 'z') {
      const std::size_t n = run('z');
      std::string ms = std::to_string(p.MSec);
      // Pads to three digits: 7 prints as "007" for "zzz" but as "7" for "z".
      if (n >= 3) ms.insert(0, 3 - ms.size(), '0');
      out += ms;
      i += n;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace kel::rtl
