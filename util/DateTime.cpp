/*
 * Converts between civil dates and TDateTime day counts, whose zero is 1899-12-30. Two private
 * helpers do the calendar arithmetic on days counted from 1970-01-01. DaysFromCivil shifts their
 * result by a fixed epoch offset, and the Encode functions add the time of day as a fraction.
 * DecodeDateTime reverses this by rounding the fraction to milliseconds. The formatters and the
 * parser sit on encode and decode, and NowLocal feeds the local clock through EncodeDateTime.
 */
#include "util/DateTime.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace corvena {

namespace {
// Milliseconds in one day, the unit to which the fraction of a day is rounded.
constexpr int64_t kMsPerDay = 86400000;
// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kDelphiEpochFromUnix = -25569;

// Counts the year from March so that the leap day falls at its end; era is the 400-year cycle of
// 146097 days, and subtracting 719468 moves the origin from 0000-03-01 to 1970-01-01, which
// therefore yields 0.
int64_t DaysFromCivilUnix(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivilUnix; mp counts months from March, so its last two values are January
// and February of the following year, which the final line adds back.
void CivilFromDaysUnix(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}
} // namespace

int DaysInMonth(int aYear, int aMonth) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Returns 0 for a month outside 1..12, which makes IsValidDate reject every day of it.
    if (aMonth < 1 || aMonth > 12) return 0;
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    bool leap = (aYear % 4 == 0 && aYear % 100 != 0) || aYear % 400 == 0;
    return kDays[aMonth - 1] + (aMonth == 2 && leap ? 1 : 0);
}

bool IsValidDate(int aYear, int aMonth, int aDay) {
    return aYear >= 1 && aYear <= 9999 && aMonth >= 1 && aMonth <= 12 && aDay >= 1 &&
           aDay <= DaysInMonth(aYear, aMonth);
}

// Subtracting the negative offset adds 25569, so 1970-01-01 becomes 25569 and 1899-12-30 becomes
// 0.
int64_t DaysFromCivil(int aYear, int aMonth, int aDay) {
    return DaysFromCivilUnix(aYear, static_cast<unsigned>(aMonth), static_cast<unsigned>(aDay)) - kDelphiEpochFromUnix;
}

TDateTime EncodeDate(int aYear, int aMonth, int aDay) { return static_cast<double>(DaysFromCivil(aYear, aMonth, aDay)); }

TDateTime EncodeDateTime(const DateTimeParts& p) {
    double t = (p.Hour * 3600000.0 + p.Minute * 60000.0 + p.Second * 1000.0 + p.MilliSecond) / kMsPerDay;
    // Example: 29 Dec 1899 06:00 gives d = -1 and t = 0.25, so the result is -1.25, which
    // DecodeDateTime reads back as day -1 at 06:00.
    double d = EncodeDate(p.Year, p.Month, p.Day);
    // Before the epoch the fraction still counts forward in time of day.
    return d >= 0 ? d + t : d - t;
}

DateTimeParts DecodeDateTime(TDateTime aValue) {
    DateTimeParts p;
    // Non-finite values, and values more than about 8200 years from the epoch, return the default
    // parts (1899-12-30 00:00) instead of overflowing the integer conversions below.
    if (!std::isfinite(aValue) || std::fabs(aValue) > 3.0e6) return p;
    double day = std::trunc(aValue);
    // The fraction is taken as a magnitude: for negative values it was subtracted on encoding but
    // still means time after midnight.
    int64_t ms = std::llround(std::fabs(aValue - day) * kMsPerDay);
    int64_t iday = static_cast<int64_t>(day);
    // Rounding can reach a whole day; 0.9999999999 gives 86400000 ms. That day is carried forward,
    // or one further back for negative values, so the time stays below 24:00.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        iday += aValue >= 0 ? 1 : -1;
    }
    CivilFromDaysUnix(iday + kDelphiEpochFromUnix, p.Year, p.Month, p.Day);
    p.Hour = static_cast<int>(ms / 3600000);
    p.Minute = static_cast<int>(ms / 60000 % 60);
    p.Second = static_cast<int>(ms / 1000 % 60);
    p.MilliSecond = static_cast<int>(ms % 1000);
    return p;
}

std::string FormatDateDMY(TDateTime aValue) {
    DateTimeParts p = DecodeDateTime(aValue);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", p.Day, p.Month, p.Year);
    return buf;
}

std::string FormatTimeHMS(TDateTime aValue) {
    DateTimeParts p = DecodeDateTime(aValue);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.Hour, p.Minute, p.Second);
    return buf;
}

std::string FormatDateTimeDMY(TDateTime aValue) { return FormatDateDMY(aValue) + " " + FormatTimeHMS(aValue); }

std::string FormatDateTimeIso(TDateTime aValue) {
    DateTimeParts p = DecodeDateTime(aValue);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second);
    return buf;
}

std::optional<TDateTime> ParseDateTimeDMY(const std::string& aText) {
    DateTimeParts p;
    int consumed = 0;
    // %n records how many characters were consumed; requiring 10 rejects short forms such as
    // "1.2.2020" that the conversions alone would accept.
    if (std::sscanf(aText.c_str(), "%2d.%2d.%4d%n", &p.Day, &p.Month, &p.Year, &consumed) != 3) return std::nullopt;
    if (consumed != 10) return std::nullopt;
    std::string rest = aText.substr(static_cast<std::size_t>(consumed));
    if (!rest.empty()) {
        int n = 0;
        // Tries the form with seconds first; the second attempt resets Second and n inside its
        // condition so a partial first match leaves nothing stale, and both require n to cover the
        // whole rest, rejecting trailing text.
        if (std::sscanf(rest.c_str(), " %2d:%2d:%2d%n", &p.Hour, &p.Minute, &p.Second, &n) == 3 &&
            static_cast<std::size_t>(n) == rest.size()) {
        } else if (p.Second = 0, n = 0, std::sscanf(rest.c_str(), " %2d:%2d%n", &p.Hour, &p.Minute, &n) == 2 &&
                                           static_cast<std::size_t>(n) == rest.size()) {
        } else {
            return std::nullopt;
        }
    }
    // The scan alone accepts 31.02.2021; this rejects days that do not exist.
    if (!IsValidDate(p.Year, p.Month, p.Day)) return std::nullopt;
    if (p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 || p.Second < 0 || p.Second > 59)
        return std::nullopt;
    return EncodeDateTime(p);
}

TDateTime NowLocal() {
    std::timespec ts{};
    // timespec_get gives seconds since the Unix epoch; localtime_r turns them into local calendar
    // fields, and the nanoseconds supply the milliseconds that std::tm lacks.
    std::timespec_get(&ts, TIME_UTC);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    DateTimeParts p;
    p.Year = tm.tm_year + 1900;
    p.Month = tm.tm_mon + 1;
    p.Day = tm.tm_mday;
    p.Hour = tm.tm_hour;
    p.Minute = tm.tm_min;
    p.Second = tm.tm_sec;
    p.MilliSecond = static_cast<int>(ts.tv_nsec / 1000000);
    return EncodeDateTime(p);
}

} // namespace corvena
