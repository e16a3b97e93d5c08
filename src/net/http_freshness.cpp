/*
 * Turns the caching header fields of a response into a Directives record and answers from it
 * whether the response is kept, how long it stays fresh and how old it is. parse comes first,
 * since the other calls work on its result; dates pass through parseDate, which walks the text
 * with a DateReader. Lifetimes, ages and times are whole seconds, so a lifetime and an age can be
 * set against each other directly. Malformed input never throws: a bad max-age or Expires counts
 * as stale, a bad Date or Last-Modified as absent.
 */
#include "net/http_freshness.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "net/http_text.h"

namespace hw::net::http_freshness {

namespace {

using http_text::lower;
using http_text::trim;

// A delta-seconds value; malformed values give nothing, huge ones saturate.
std::optional<std::int64_t> deltaSeconds(std::string_view text) {
  // Accepts the quoted form too: "60" in quotes reads as 60. The size test keeps a lone quote from
  // counting as both ends.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  // Checking every character first rules out a sign, which from_chars would take: "-5" gives
  // nothing.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
    return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Reached only when the digits do not fit 64 bits; 3000000000 fits and is returned as it is.
  if (error == std::errc::result_out_of_range) return std::int64_t{2147483648};
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Statuses a cache may store with a heuristic lifetime (RFC 9110 section 15.1).
bool heuristicallyCacheable(long status) {
  switch (status) {
    case 200:
    case 203:
    case 204:
    case 300:
    case 301:
    case 308:
    case 404:
    case 405:
    case 410:
    case 414:
    case 501:
      return true;
    default:
      return false;
  }
}


// Reads the three forms of an HTTP date (RFC 9110 section 5.6.7) piece by piece.
class DateReader {
 public:
  explicit DateReader(std::string_view text) : text_(text) {}

  bool atEnd() const { return at_ == text_.size(); }
  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // True only if at least one space was passed; it takes whole runs, which covers the padded day
  // of asctime ("Nov  6").
  bool spaces() {
    const size_t from = at_;
    while (at_ < text_.size() && text_[at_] == ' ') ++at_;
    return at_ > from;
  }
  // "Sun," "Sunday," or "Sun " (asctime), when there is one.
  void skipDayName() {
    spaces();
    const size_t from = at_;
    while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) ++at_;
    // Fewer than three letters, or letters with neither a comma nor a space after them, are no day
    // name: the position goes back so that the date itself is read from there.
    if (at_ - from < 3 || !(take(',') || text_.substr(at_, 1) == " ")) {
      at_ = from;
      return;
    }
    spaces();
  }
  // Reads up to `most` digits and leaves any further ones for the next step. With fewer than
  // `least` the position stays put, though `value` has been overwritten, so another form can be
  // tried at the same place.
  bool digits(size_t least, size_t most, int& value) {
    size_t n = 0;
    value = 0;
    while (n < most && at_ + n < text_.size() &&
           std::isdigit(static_cast<unsigned char>(text_[at_ + n]))) {
      value = value * 10 + (text_[at_ + n] - '0');
      ++n;
    }
    if (n < least) return false;
    at_ += n;
    return true;
  }
  bool month(int& value) {
    static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    if (at_ + 3 > text_.size()) return false;
    const std::string name = lower(text_.substr(at_, 3));
    for (int m = 0; m < 12; ++m) {
      if (name == kMonths[m]) {
        value = m + 1;
        at_ += 3;
        return true;
      }
    }
    return false;
  }
  // A failure may leave the position part way through, so the caller has to give up rather than
  // try another form.
  bool time(int& hour, int& minute, int& second) {
    return digits(2, 2, hour) && take(':') && digits(2, 2, minute) && take(':') &&
           digits(2, 2, second);
  }
  bool word(std::string_view expected) {
    if (text_.substr(at_, expected.size()) != expected) return false;
    at_ += expected.size();
    return true;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

bool leapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool validDay(std::int64_t year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes kDays below.
  if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  return day <= kDays[month - 1] + (month == 2 && leapYear(year) ? 1 : 0);
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
std::int64_t daysSinceEpoch(std::int64_t year, int month, int day) {
  // Counts years from March, so that the leap day falls at the end of a year: January and February
  // belong to the year before.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  // March 1 is day 0 of such a year; January 1 gives (153 * 10 + 2) / 5 = 306.
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days, and 719468 moves the zero to 1970. For 1970-01-01: era 4,
  // day of era 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::optional<std::int64_t> parseDate(const std::string& text) {
  DateReader in(text);
  in.skipDayName();
  int day = 0;
  int month = 0;
  std::int64_t year = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  // A leading digit means one of the two forms with the day first. In asctime a month name stands
  // here, so digits fails without moving and the last branch starts at that name.
  if (in.digits(1, 2, day)) {
    if (in.take('-')) {
      // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year is read as curl reads it.
      int shortYear = 0;
      if (!in.month(month) || !in.take('-') || !in.digits(2, 4, shortYear)) return std::nullopt;
      // 94 becomes 1994 and 69 becomes 2069; a year of three or four digits is taken as written.
      year = shortYear >= 100 ? shortYear : shortYear < 70 ? 2000 + shortYear : 1900 + shortYear;
    } else {
      // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
      int fullYear = 0;
      if (!in.spaces() || !in.month(month) || !in.spaces() || !in.digits(4, 4, fullYear))
        return std::nullopt;
      year = fullYear;
    }
    if (!in.spaces() || !in.time(hour, minute, second) || !in.spaces() || !in.word("GMT"))
      return std::nullopt;
  } else {
    // asctime: "Sun Nov  6 08:49:37 1994".
    int fullYear = 0;
    if (!in.month(month) || !in.spaces() || !in.digits(1, 2, day) || !in.spaces() ||
        !in.time(hour, minute, second) || !in.spaces() || !in.digits(4, 4, fullYear))
      return std::nullopt;
    year = fullYear;
  }
  in.spaces();
  // Trailing text refuses the date. Second 60 is let through for leap seconds and counts as the
  // first second of the next minute.
  if (!in.atEnd() || !validDay(year, month, day) || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  // For 06 Nov 1994 08:49:37: 9075 days * 86400 + 31777 = 784111777.
  return daysSinceEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// Names are compared as they are, so they must already be in lower case. Several Cache-Control
// fields add up; for a repeated single value the last one wins.
Directives parse(const HttpHeaders& headers) {
  Directives d;
  bool sawExpires = false;
  std::string expiresText;
  for (const auto& [name, value] : headers) {
    if (name == "cache-control") {
      std::string_view rest = value;
      while (!rest.empty()) {
        // Split on commas outside quoted strings.
        size_t end = 0;
        bool quoted = false;
        for (; end < rest.size(); ++end) {
          // In private="a,b", max-age=60 the first comma is inside quotes, so the items are
          // private="a,b" and max-age=60.
          if (rest[end] == '"') quoted = !quoted;
          if (rest[end] == ',' && !quoted) break;
        }
        std::string_view item = trim(rest.substr(0, end));
        rest = end < rest.size() ? rest.substr(end + 1) : std::string_view();
        const size_t eq = item.find('=');
        // Without an equals sign eq is npos, and substr then yields the whole item as the key.
        const std::string key = lower(trim(item.substr(0, eq)));
        const std::string_view argument =
            eq == std::string_view::npos ? "" : trim(item.substr(eq + 1));
        if (key == "no-store")
          d.noStore = true;
        else if (key == "no-cache")
          d.noCache = true;
        else if (key == "max-age") {
          // A malformed max-age makes the response stale rather than fresh for ever.
          d.maxAge = deltaSeconds(argument).value_or(0);
        }
      }
    } else if (name == "pragma") {
      if (lower(value).find("no-cache") != std::string::npos) d.noCache = true;
    } else if (name == "expires") {
      sawExpires = true;
      expiresText = value;
    } else if (name == "date") {
      d.date = parseDate(value);
    } else if (name == "last-modified") {
      d.lastModified = parseDate(value);
      d.lastModifiedText = value;
    } else if (name == "age") {
      d.age = deltaSeconds(value).value_or(0);
    } else if (name == "etag") {
      d.etag = value;
    } else if (name == "vary") {
      if (trim(value) == "*") d.varyAll = true;
    }
  }
  // An unreadable Expires, such as "0", becomes the epoch instead of absent; absent would let the
  // Last-Modified heuristic call the response fresh.
  if (sawExpires) d.expires = parseDate(expiresText).value_or(0);
  return d;
}

std::int64_t freshnessLifetime(const Directives& d, long status, std::int64_t responseTime) {
  // The order is the precedence: no-cache beats any max-age, max-age beats Expires, and the
  // heuristic comes last.
  if (d.noCache) return 0;
  if (d.maxAge) return *d.maxAge;
  const std::int64_t date = d.date.value_or(responseTime);
  if (d.expires) return std::max<std::int64_t>(0, *d.expires - date);
  // A tenth of the time since the last change: unchanged for 864000 seconds (ten days) gives
  // 86400, one day.
  if (d.lastModified && heuristicallyCacheable(status))
    return std::max<std::int64_t>(0, (date - *d.lastModified) / 10);
  return 0;
}

std::int64_t currentAge(const Directives& d, std::int64_t requestTime, std::int64_t responseTime,
                        std::int64_t now) {
  // With Date 1000, request 1005, response 1010, Age 20 and now 1100: apparent age 10, corrected
  // age 20 + 5 = 25, so 25 + 90 = 115. The clamps to zero keep clocks that disagree or step back
  // from making the response younger.
  const std::int64_t date = d.date.value_or(responseTime);
  const std::int64_t apparentAge = std::max<std::int64_t>(0, responseTime - date);
  const std::int64_t responseDelay = std::max<std::int64_t>(0, responseTime - requestTime);
  const std::int64_t correctedAge = d.age + responseDelay;
  const std::int64_t initialAge = std::max(apparentAge, correctedAge);
  return initialAge + std::max<std::int64_t>(0, now - responseTime);
}

bool storable(const Directives& d, long status, std::int64_t responseTime) {
  if (d.noStore || d.varyAll) return false;
  // Only a whole successful answer is kept: an error page is no representation of what was
  // asked for, whatever its body (a 404 may well carry a picture), and a partial one is not
  // whole.
  if (status < 200 || status > 299 || status == 206) return false;
  const bool explicitFreshness = d.maxAge.has_value() || d.expires.has_value();
  // A 201 with only an ETag stops here; with a max-age it goes on.
  if (!explicitFreshness && !heuristicallyCacheable(status)) return false;
  const bool validators = !d.etag.empty() || d.lastModified.has_value();
  // An entry with no validator and no lifetime could never be used again: no-cache without ETag or
  // Last-Modified is not stored.
  return validators || freshnessLifetime(d, status, responseTime) > 0;
}

}  // namespace hw::net::http_freshness
