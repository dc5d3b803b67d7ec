// The platform's date-time: days since 1899-12-30 with the time as the fraction, local time,
// milliseconds from the system clock; and its FormatDateTime patterns.
#pragma once

#include <string>
#include <string_view>

namespace kel::rtl {

using TDateTime = double;

struct DateParts {
  int Year = 0, Month = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

bool IsValidDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
// Raises EConvertError "Invalid argument to date encode" for a date not in the calendar.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
DateParts DecodeDateTime(TDateTime value);
TDateTime EncodeDateTime(const DateParts& parts);

TDateTime Now();

// Patterns: yyyy yy m mm mmm? d dd h hh n nn s ss z zzz, "m"/"mm" right after an hour means
// minutes; text in double or single quotes and any other character copied.
std::string FormatDateTime(std::string_view pattern, TDateTime value);
std::string FormatDateTime(std::string_view pattern, const DateParts& parts);

}  // namespace kel::rtl
