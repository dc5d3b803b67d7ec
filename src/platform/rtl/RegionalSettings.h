// Regional settings of the locale the environment names (LC_ALL, LC_TIME / LC_NUMERIC, LANG),
// read with newlocale, never setlocale. The C/POSIX locale uses the Brazilian forms.
#pragma once

#include <string>

#include "platform/rtl/DateTime.h"

namespace kel::rtl {

// The short date format in the platform's pattern letters ("dd/mm/yyyy").
std::string ShortDateFormat();
// The long time format ("hh:nn:ss").
std::string LongTimeFormat();
char DecimalSeparator();

std::string DateToStr(TDateTime value);
// The short date, then a blank and the long time; the time is left out at midnight.
std::string DateTimeToStr(TDateTime value);
// The platform's FloatToStr: up to 15 significant digits, the locale's decimal separator.
std::string FloatToStr(double value);

}  // namespace kel::rtl
