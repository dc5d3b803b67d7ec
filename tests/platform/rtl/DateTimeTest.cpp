/*
 * Checks dates held as one number, days since 30 December 1899 plus the time of day as a fraction,
 * and their text forms. The last test sets LC_ALL for the process and removes it afterwards.
 */
#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

#include "kelNFELib.hpp"
#include "platform/rtl/RegionalSettings.h"

namespace kel::rtl {

TEST(DateTime, CalendarAndPlatformEpoch) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
  EXPECT_TRUE(IsValidDate(2012, 2, 29));
  EXPECT_FALSE(IsValidDate(2011, 2, 29));
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_THROW(EncodeDate(2011, 2, 30), EConvertError);
  EXPECT_THROW(EncodeDate(2011, 13, 1), EConvertError);
  // Date and time simply add up: 14:05:09.007 is about 0.587 of a day. The milliseconds must
  // survive the rounding of that sum.
  const DateParts p = DecodeDateTime(EncodeDate(2011, 10, 31) + EncodeTime(14, 5, 9, 7));
  EXPECT_EQ(p.Year, 2011);
  EXPECT_EQ(p.Month, 10);
  EXPECT_EQ(p.Day, 31);
  EXPECT_EQ(p.Hour, 14);
  EXPECT_EQ(p.Minute, 5);
  EXPECT_EQ(p.Second, 9);
  EXPECT_EQ(p.MSec, 7);
}

TEST(DateTime, FormatPatterns) {
  const TDateTime t = EncodeDate(2011, 10, 31) + EncodeTime(14, 5, 9, 7);
  // Letter case does not tell months from minutes: mm after the day is the month, MM after the
  // hour the minutes.
  EXPECT_EQ(FormatDateTime("dd/mm/YYYY hh:MM:ss:zzz", t), "31/10/2011 14:05:09:007");
  EXPECT_EQ(FormatDateTime("YYYY-MM-DD-HH-NN-SS-Z", t), "2011-10-31-14-05-09-7");
  EXPECT_EQ(FormatDateTime("yyyymmdd'T'hhnnss", t), "20111031T140509");
  EXPECT_EQ(FormatDateTime("d/m/yy", EncodeDate(2012, 3, 4)), "4/3/12");
}

TEST(RegionalSettings, FollowTheEnvironmentsLocale) {
  // The C locale uses the Brazilian forms.
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(ShortDateFormat(), "dd/mm/yyyy");
  EXPECT_EQ(DecimalSeparator(), ',');
  EXPECT_EQ(DateToStr(EncodeDate(2012, 10, 31)), "31/10/2012");
  EXPECT_EQ(FloatToStr(1.5), "1,5");
  unsetenv("LC_ALL");
}

}  // namespace kel::rtl
