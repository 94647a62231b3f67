#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace corvena {

// Date-times are kept as the recorders and the service keep them: a double
// counting days since 30 December 1899, the fraction being the time of day.
using TDateTime = double;

struct DateTimeParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

// Days since 1899-12-30 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int aYear, int aMonth, int aDay);
bool IsValidDate(int aYear, int aMonth, int aDay);
int DaysInMonth(int aYear, int aMonth);

TDateTime EncodeDateTime(const DateTimeParts& aParts);
TDateTime EncodeDate(int aYear, int aMonth, int aDay);
DateTimeParts DecodeDateTime(TDateTime aValue);

// "dd.mm.yyyy hh:mm:ss", the form the service reads and writes.
std::string FormatDateTimeDMY(TDateTime aValue);
// "dd.mm.yyyy".
std::string FormatDateDMY(TDateTime aValue);
// "hh:mm:ss".
std::string FormatTimeHMS(TDateTime aValue);
// "dd.mm.yyyy", optionally followed by " hh:mm" or " hh:mm:ss"; nullopt when
// the text is not such a date or names a day that does not exist.
std::optional<TDateTime> ParseDateTimeDMY(const std::string& aText);
// "YYYY-MM-DDTHH:MM:SS" for machine-readable output.
std::string FormatDateTimeIso(TDateTime aValue);

// The current local time.
TDateTime NowLocal();

} // namespace corvena
