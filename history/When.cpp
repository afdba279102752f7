/*
 * Reads the times a user types into UTC milliseconds, and writes such times out as local or UTC
 * text. ParseWhen picks one of three readings: an offset back from now, a date with a clock, or a
 * clock alone on today's local date. A time ending in Z is worked out by calendar arithmetic; the
 * other clock readings go through mktime and so depend on the system's zone.
 */
#include "history/When.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

namespace glzp::history {

namespace {

constexpr UtcMillis kSecond = 1'000;
constexpr UtcMillis kDay = 86'400 * kSecond;

struct Unit {
  char letter;
  UtcMillis length;
};
constexpr std::array<Unit, 3> kUnits{{{'m', 60 * kSecond}, {'h', 3'600 * kSecond}, {'d', kDay}}};
// A year of evenings and then some; more digits would only overflow.
constexpr int kMostDigits = 6;

constexpr std::string_view kForms = "give 2026-12-31T20:15, 20:15 (today) or -2h, -30m, -1d";

// Exactly count digits at text[at...]; -1 when they are not there.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    // The callers ask for six digits at most, so the value stays within 999,999 and cannot
    // overflow.
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool LeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
int DaysIn(int year, int month) {
  constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromEpoch(int year, int month, int day) {
  // Years are counted from March, which puts a leap day last in its year. 1970-01-01 has y 1969,
  // era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135,080; 4 * 146,097 + 135,080 - 719,468 is
  // 0.
  const int y = month <= 2 ? year - 1 : year;
  // Division truncates toward zero; the 399 taken off makes it round down for negative years, so
  // yearOfEra stays in 0..399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<std::int64_t>(era) * 146'097 + dayOfEra - 719'468;
}

struct Fields {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// "HH:MM" or "HH:MM:SS" from at to the end or to a final 'Z'; the rest of fields kept.
bool ReadClock(std::string_view text, std::size_t at, Fields& fields) {
  const std::size_t left = text.size() - at;
  if (left != 5 && left != 8) return false;
  fields.hour = Digits(text, at, 2);
  fields.minute = Digits(text, at + 3, 2);
  fields.second = left == 8 ? Digits(text, at + 6, 2) : 0;
  // With left at least 5 these indexes are inside the text. A -1 from Digits fails the lower
  // bounds, and a leap second such as 23:59:60 is refused.
  return text[at + 2] == ':' && (left == 5 || text[at + 5] == ':') && fields.hour >= 0 &&
         fields.hour <= 23 && fields.minute >= 0 && fields.minute <= 59 && fields.second >= 0 &&
         fields.second <= 59;
}

std::tm AsTm(const Fields& fields, int isDst) {
  std::tm tm{};
  tm.tm_year = fields.year - 1900;
  tm.tm_mon = fields.month - 1;
  tm.tm_mday = fields.day;
  tm.tm_hour = fields.hour;
  tm.tm_min = fields.minute;
  tm.tm_sec = fields.second;
  tm.tm_isdst = isDst;
  return tm;
}

// The local time in the system's zone, tried as standard and as summer time: those
// mktime keeps as given are the readings the zone has, and the earlier one wins.
std::optional<UtcMillis> FromLocal(const Fields& fields) {
  std::optional<UtcMillis> found;
  for (const int isDst : {0, 1}) {
    std::tm tm = AsTm(fields, isDst);
    const std::time_t seconds = std::mktime(&tm);
    // mktime has normalized tm in place, so the request is built anew to compare with. A time in
    // the hour the clocks skip comes back changed under both values, and found stays empty. In the
    // hour that runs twice both readings survive, and the summer one, being earlier, wins.
    const std::tm asked = AsTm(fields, isDst);
    if (tm.tm_isdst != isDst || tm.tm_year != asked.tm_year || tm.tm_mon != asked.tm_mon ||
        tm.tm_mday != asked.tm_mday || tm.tm_hour != asked.tm_hour || tm.tm_min != asked.tm_min ||
        tm.tm_sec != asked.tm_sec) {
      continue;
    }
    const UtcMillis time = static_cast<UtcMillis>(seconds) * kSecond;
    if (!found || time < *found) found = time;
  }
  return found;
}

std::optional<UtcMillis> Relative(std::string_view text, UtcMillis now) {
  // A minus, one to six digits and a letter make 3 to 8 characters. "-2h" gives now - 2 *
  // 3,600,000; even 999,999 days are about 8.6e13 milliseconds, far inside 64 bits.
  if (text.size() < 3 || text.size() > kMostDigits + 2 || text.front() != '-') return std::nullopt;
  const int count = Digits(text, 1, text.size() - 2);
  if (count < 0) return std::nullopt;
  for (const Unit& unit : kUnits) {
    if (unit.letter == text.back()) return now - count * unit.length;
  }
  return std::nullopt;
}

// The remainder takes the sign of time, so a second step brings it into 0..999: -1 gives 999.
int MillisOf(UtcMillis time) {
  return static_cast<int>(((time % kSecond) + kSecond) % kSecond);
}

// Rounds down, also before 1970: -1 less its 999 is -1,000, so second -1, shown as 23:59:59.999.
std::time_t Seconds(UtcMillis time) {
  return static_cast<std::time_t>((time - MillisOf(time)) / kSecond);
}

std::tm LocalTm(UtcMillis time) {
  const std::time_t seconds = Seconds(time);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

}  // namespace

platform::Result<UtcMillis> ParseWhen(std::string_view text, UtcMillis now) {
  // The refusal stays one line whatever was typed.
  std::string shown = "'" + std::string(text) + "'";
  // Without the cast, bytes of UTF-8 text would be negative where char is signed, and be replaced
  // too.
  std::replace_if(
      shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
  if (text.starts_with('-')) {
    if (const std::optional<UtcMillis> time = Relative(text, now)) return *time;
    return platform::Outcome(shown + " is no time: " + std::string(kForms));
  }
  const bool utc = text.ends_with('Z');
  const std::string_view body = utc ? text.substr(0, text.size() - 1) : text;
  Fields fields;
  bool read = false;
  if (body.size() > 10 && (body[10] == 'T' || body[10] == ' ')) {
    fields.year = Digits(body, 0, 4);
    fields.month = Digits(body, 5, 2);
    fields.day = Digits(body, 8, 2);
    // The order matters: DaysIn indexes its table by month, so the month's range is checked before
    // it is called.
    read = body[4] == '-' && body[7] == '-' && fields.year >= 1970 && fields.month >= 1 &&
           fields.month <= 12 && fields.day >= 1 &&
           fields.day <= DaysIn(fields.year, fields.month) && ReadClock(body, 11, fields);
  } else if (!utc) {
    // A clock alone takes the local date of now, even if that time is still to come; with a Z it
    // is refused.
    const std::tm today = LocalTm(now);
    fields.year = today.tm_year + 1900;
    fields.month = today.tm_mon + 1;
    fields.day = today.tm_mday;
    read = ReadClock(body, 0, fields);
  }
  if (!read) return platform::Outcome(shown + " is no time: " + std::string(kForms));
  if (utc) {
    const std::int64_t seconds = DaysFromEpoch(fields.year, fields.month, fields.day) * 86'400 +
                                 std::int64_t{fields.hour} * 3'600 +
                                 std::int64_t{fields.minute} * 60 + fields.second;
    return seconds * kSecond;
  }
  if (const std::optional<UtcMillis> time = FromLocal(fields)) return *time;
  return platform::Outcome(shown +
                           " does not exist in the local time zone (the clocks went forward)");
}

std::string LocalText(UtcMillis time) {
  const std::tm tm = LocalTm(time);
  std::array<char, 64> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &tm);
  std::array<char, 16> zone{};
  (void)std::strftime(zone.data(), zone.size(), "%Z", &tm);
  std::array<char, 96> whole{};
  // strftime has no field for milliseconds, so they are put in here, between the seconds and the
  // zone.
  std::snprintf(whole.data(), whole.size(), "%.*s.%03d %s", static_cast<int>(length), text.data(),
                MillisOf(time), zone.data());
  return whole.data();
}

std::string UtcText(UtcMillis time) {
  const std::time_t seconds = Seconds(time);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  std::array<char, 64> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &tm);
  std::array<char, 80> whole{};
  std::snprintf(whole.data(), whole.size(), "%.*s.%03dZ", static_cast<int>(length), text.data(),
                MillisOf(time));
  return whole.data();
}

// The wall clock, which can jump when the system's time is set; it suits timestamps, not measuring
// intervals.
UtcMillis SystemNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace glzp::history
