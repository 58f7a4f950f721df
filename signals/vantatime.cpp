/*
 * Holds a broken-down date and time, together with a day count of type double counted from
 * 1899-12-30. It converts the value to and from an eight-byte wire layout, whole seconds, and
 * texts built from compiled format strings. TimeFormats compiles each format into pieces once:
 * every code letter counts only at its first occurrence. appendFormatted then walks those pieces.
 * recalc keeps m_dateTime in step with the fields, but only while the fields are in range.
 * Arithmetic in added and fromSeconds runs on whole seconds from the same origin, and results are
 * limited to 1900-01-01 through 9999-12-31. Typed text is read by parseTyped in the order of the
 * date-time format's codes.
 */
#include "signals/vantatime.h"

#include "app/ReadConfUnit.h"
#include "link/FieldCodec.h"

#include <algorithm>
#include <cmath>

namespace {

// Seconds in one day, used wherever a day count becomes a second count or the reverse.
constexpr qint64 SecondsPerDay = 86400;
// Days from 1970-01-01 back to 1899-12-30, the origin of the day count.
constexpr qint64 OleEpochOffset = 25569;

// Rounds toward negative infinity rather than toward zero. For example, floorDiv(-1, 86400) is -1,
// so a negative second count still falls on the previous day with a non-negative time of day.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Counts years from March, so February and its leap day come last in the year. The month term
    // then has no leap-year cases.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

void civilFromDays(qint64 z, int &year, int &month, int &day)
{
    // The inverse of daysFromCivil: it shifts back to the March-based era count, splits it into
    // year of era, day of year and month, then moves January and February back into the next civil
    // year.
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 y = static_cast<qint64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(y + (m <= 2));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

// "%.Nd": at least minDigits digits, more when the number needs them.
void appendNumber(QString &out, unsigned value, int minDigits)
{
    // Digits are collected least significant first, and then written out in reverse. Twelve slots
    // hold the ten digits an unsigned can have, plus padding up to the minimum widths used here (2
    // and 3).
    char16_t buf[12];
    int n = 0;
    do {
        buf[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n < minDigits)
        buf[n++] = u'0';
    while (n > 0)
        out.append(QChar(buf[--n]));
}

TimeFormats::Piece::Kind codeKind(char16_t ch)
{
    using P = TimeFormats::Piece;
    switch (ch) {
    case u'h': return P::Hour;
    case u'm': return P::Minute;
    case u's': return P::Second;
    case u'c': return P::Millis;
    case u'D': return P::Day;
    case u'N': return P::Month;
    case u'Y': return P::Year;
    default: return P::Literal;
    }
}

// Compiles a format for the given set of code letters: each code at its first
// occurrence becomes a field piece, later occurrences vanish, other characters are
// literals.
TimeFormats::Compiled compileFormat(QStringView format, QStringView codes)
{
    // For example, "DD.NN.YY hh:mm:ss.ccc" gives Day, '.', Month, '.', Year, ' ', Hour, ':',
    // Minute, ':', Second, '.', Millis. Letters that are not in codes stay literal, even when they
    // are code letters of another format.
    TimeFormats::Compiled pieces;
    pieces.reserve(size_t(format.size()));
    QString seen;
    for (QChar qc : format) {
        const char16_t ch = qc.unicode();
        if (codes.contains(qc)) {
            if (seen.contains(qc))
                continue;
            seen.append(qc);
            pieces.push_back({codeKind(ch), ch});
        } else {
            pieces.push_back({TimeFormats::Piece::Literal, ch});
        }
    }
    return pieces;
}

bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// A run of ASCII digits as a number; more than 9 digits does not convert.
std::optional<int> toNumber(QStringView digits)
{
    // Nine digits is the most that fits in an int without overflow (999999999). An empty run is
    // refused, so two separators in a row fail.
    if (digits.isEmpty() || digits.size() > 9)
        return std::nullopt;
    int v = 0;
    for (QChar c : digits) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

} // namespace

// ---------------------------------------------------------------------------
// TimeFormats

TimeFormats::TimeFormats()
    : TimeFormats(QStringLiteral("h:m:s.c"), QStringLiteral("D.N.Y"), QStringLiteral("h:m:s.c D.N.Y"))
{
}

TimeFormats::TimeFormats(const QString &time, const QString &date, const QString &dateTime)
    : m_time(time), m_date(date), m_dateTime(dateTime)
{
    compile();
}

TimeFormats TimeFormats::fromConfiguration(const Configuration &config)
{
    return TimeFormats(config.DateTime_Time, config.DateTime_Date, config.DateTime_DateTime);
}

void TimeFormats::compile()
{
    // Each format knows only its own letters: in the date format an 'h' is printed as a literal h.
    m_cTime = compileFormat(m_time, u"hmsc");
    m_cDate = compileFormat(m_date, u"DNY");
    m_cDateTime = compileFormat(m_dateTime, u"hmscDNY");
    m_timeFirst = computeTimeFirst(m_dateTime);
    // The distinct codes of the date-time format in order of first occurrence, without 'c', give
    // parseTyped the order in which typed numbers are assigned.
    m_codeOrder.clear();
    for (QChar c : m_dateTime) {
        if (QStringView(u"hmsDNY").contains(c) && !m_codeOrder.contains(c))
            m_codeOrder.append(c);
    }
}

bool TimeFormats::computeTimeFirst(QStringView dateTimeFormat)
{
    // The +1 turns a missing letter (-1) into 0. A format without 'h' but with 'Y' counts as time
    // first, and one with neither does not.
    const qsizetype h = dateTimeFormat.indexOf(u'h') + 1;
    const qsizetype y = dateTimeFormat.indexOf(u'Y') + 1;
    return h < y;
}

// Runs of one letter collapse to one, and then each code maps to a Qt-style pattern. For example,
// "hh:mm:ss.ccc DD.NN.YY" without milliseconds becomes "HH:mm:ss dd.MM.yy". Only the literal ".c"
// is removed, so another separator before 'c' leaves that separator in the result.
QString TimeFormats::displayFormat(QStringView format, bool withMilliseconds)
{
    QString s;
    s.reserve(format.size() * 2);
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (i > 0 && format[i] == format[i - 1])
            continue;
        s.append(format[i]);
    }
    s.replace(u'h', QLatin1String("HH"));
    s.replace(u'm', QLatin1String("mm"));
    s.replace(u's', QLatin1String("ss"));
    if (withMilliseconds)
        s.replace(u'c', QLatin1String("zzz"));
    else
        s.remove(QLatin1String(".c"));
    s.replace(u'D', QLatin1String("dd"));
    s.replace(u'N', QLatin1String("MM"));
    s.replace(u'Y', QLatin1String("yy"));
    return s;
}

// ---------------------------------------------------------------------------
// vantatime: calendar helpers

bool vantatime::isValidDate(int fullYear, int month, int day)
{
    // Full years 1 through 9999 only; the day limit comes from daysInMonth, which applies the
    // Gregorian leap rule.
    return fullYear >= 1 && fullYear <= 9999 && month >= 1 && month <= 12 && day >= 1
           && day <= daysInMonth(fullYear, month);
}

int vantatime::daysInMonth(int fullYear, int month)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    if (month == 2) {
        const bool leap = (fullYear % 4 == 0 && fullYear % 100 != 0) || fullYear % 400 == 0;
        return leap ? 29 : 28;
    }
    return days[month - 1];
}

// Day 0 is 1899-12-30, so 1900-01-01 is day 2 and 1970-01-01 is day 25569.
qint64 vantatime::dayNumber(int fullYear, int month, int day)
{
    return daysFromCivil(fullYear, unsigned(month), unsigned(day)) + OleEpochOffset;
}

void vantatime::civilFromDayNumber(qint64 dayNumber, int &fullYear, int &month, int &day)
{
    civilFromDays(dayNumber - OleEpochOffset, fullYear, month, day);
}

// ---------------------------------------------------------------------------
// vantatime: value

vantatime::vantatime() : m_dateTime(0.0)
{
    recalc();
}

bool vantatime::fieldsValid() const
{
    return isValidDate(1900 + year, month, day) && hour < 24 && minute < 60 && second < 60 && milliseconds < 1000;
}

void vantatime::recalc()
{
    // Out-of-range fields leave m_dateTime at its previous value instead of producing a day count
    // for a date that does not exist.
    if (!fieldsValid())
        return;
    const qint64 ms = qint64(hour) * 3600000 + qint64(minute) * 60000 + qint64(second) * 1000 + milliseconds;
    // The time of day is added as a fraction of a day. For example, 12:00:00.000 adds 0.5.
    m_dateTime = double(dayNumber(1900 + year, month, day)) + double(ms) / 86400000.0;
}

void vantatime::readFrom(const char *bytes)
{
    const auto *b = reinterpret_cast<const uint8_t *>(bytes);
    // The first byte carries the three flags in its top three bits. Bytes 1 and 2 hold
    // second*1000+milliseconds, low byte first, and bytes 3 through 7 hold minute, hour, day,
    // month and year.
    invalid = (b[0] & 0x80) != 0;
    imprecise = (b[0] & 0x40) != 0;
    empty = (b[0] & 0x20) != 0;
    const unsigned w = unsigned(b[1]) | (unsigned(b[2]) << 8);
    second = quint8(w / 1000);
    milliseconds = quint16(w % 1000);
    minute = b[3];
    hour = b[4];
    day = b[5];
    month = b[6];
    year = b[7];
    recalc();
}

void vantatime::writeTo(char *bytes) const
{
    // Only one flag bit is written: empty comes before imprecise, and imprecise before invalid.
    uint8_t flag = 0;
    if (empty)
        flag = 0x20;
    else if (imprecise)
        flag = 0x40;
    else if (invalid)
        flag = 0x80;
    // At most 59999 for valid fields, which fits the two bytes; the mask keeps larger values to 16
    // bits.
    const unsigned w = (unsigned(second) * 1000 + milliseconds) & 0xFFFF;
    bytes[0] = char(flag);
    bytes[1] = char(w & 0xFF);
    bytes[2] = char(w >> 8);
    bytes[3] = char(minute);
    bytes[4] = char(hour);
    bytes[5] = char(day);
    bytes[6] = char(month);
    // The stored year is an offset from 1900, so one byte covers 1900 through 2155.
    bytes[7] = char(year & 0xFF);
}

std::array<char, vantatime::WireSize> vantatime::wireBytes() const
{
    std::array<char, WireSize> out{};
    writeTo(out.data());
    return out;
}

// Maps typed years to the stored offset from 1900: 0–79 become 2000–2079 (offset +100), 80–255 are
// already offsets, 1900–2155 are full years. For example, 7 gives 107 and 2024 gives 124.
std::optional<int> vantatime::storedYearFromInput(int year)
{
    if (year < 0)
        return std::nullopt;
    if (year < 80)
        return year + 100;
    if (year <= 255)
        return year;
    if (year >= 1900 && year <= 2155)
        return year - 1900;
    return std::nullopt;
}

void vantatime::setFields(int h, int mi, int s, int d, int mo, int y)
{
    hour = quint8(h);
    minute = quint8(mi);
    second = quint8(s);
    day = quint8(d);
    month = quint8(mo);
    milliseconds = 0;
    // A number outside what the input rule knows is stored as the plain rule gives it.
    year = quint16(storedYearFromInput(y).value_or(y < 80 ? y + 100 : y));
    recalc();
}

bool vantatime::isValidInput(int h, int mi, int s, int d, int mo, int y)
{
    const std::optional<int> stored = storedYearFromInput(y);
    if (!stored)
        return false;
    // Seconds are limited to 59, and the day must exist in the month of the resulting full year;
    // February 29 passes only in leap years.
    return isValidDate(1900 + *stored, mo, d) && h >= 0 && h <= 23 && mi >= 0 && mi <= 59 && s >= 0 && s <= 59;
}

bool vantatime::sameSecondAs(const vantatime &o) const
{
    // Milliseconds and the empty flag are not compared; sameAs adds the milliseconds.
    return second == o.second && minute == o.minute && hour == o.hour && day == o.day && month == o.month
           && year == o.year && invalid == o.invalid && imprecise == o.imprecise;
}

bool vantatime::sameAs(const vantatime &o) const
{
    return milliseconds == o.milliseconds && sameSecondAs(o);
}

qint64 vantatime::toSeconds() const
{
    // Rounds to the nearest whole second, so a kept value of 10:30:00.600 gives the second of
    // 10:30:01.
    return std::llround(m_dateTime * double(SecondsPerDay));
}

void vantatime::setFromSecondsUnchecked(qint64 seconds)
{
    // floorDiv keeps the remainder between 0 and 86399, which the hour, minute and second split
    // below needs.
    const qint64 days = floorDiv(seconds, SecondsPerDay);
    const qint64 rest = seconds - days * SecondsPerDay;
    int y, mo, d;
    civilFromDayNumber(days, y, mo, d);
    year = quint16(y - 1900);
    month = quint8(mo);
    day = quint8(d);
    hour = quint8(rest / 3600);
    minute = quint8((rest / 60) % 60);
    second = quint8(rest % 60);
    milliseconds = 0;
    recalc();
}

bool vantatime::fromSeconds(qint64 seconds)
{
    // 1 January 1900 .. 31 December 9999
    static const qint64 first = dayNumber(1900, 1, 1) * SecondsPerDay;
    // The last second of 9999-12-31, which is one second before the start of the following day.
    static const qint64 last = (dayNumber(9999, 12, 31) + 1) * SecondsPerDay - 1;
    if (seconds < first || seconds > last)
        return false;
    setFromSecondsUnchecked(seconds);
    return true;
}

vantatime vantatime::added(int hours, int minutes, int years, int months, int days, int seconds) const
{
    // Whole seconds of the start: from the fields, or from the kept day count when the
    // fields are out of range.
    qint64 x;
    // Valid fields are exact. Otherwise the stored fraction is rounded to milliseconds first, and
    // then floored to seconds.
    if (fieldsValid())
        x = dayNumber(1900 + year, month, day) * SecondsPerDay + hour * 3600 + minute * 60 + second;
    else
        x = floorDiv(std::llround(m_dateTime * 86400000.0), 1000);

    // Seconds through days are plain offsets added in one count; only months and years need the
    // calendar.
    x += seconds;
    x += qint64(minutes) * 60;
    x += qint64(hours) * 3600;
    x += qint64(days) * SecondsPerDay;

    auto addMonths = [](qint64 t, qint64 n) -> std::optional<qint64> {
        const qint64 dayNo = floorDiv(t, SecondsPerDay);
        const qint64 timeOfDay = t - dayNo * SecondsPerDay;
        int y, mo, d;
        civilFromDayNumber(dayNo, y, mo, d);
        // Counts months from year 0. For example, 2024-11 plus 3 gives 24301, which splits into
        // year 2025 and month 2.
        const qint64 m0 = qint64(y) * 12 + (mo - 1) + n;
        const qint64 ny = floorDiv(m0, 12);
        const int nm = int(m0 - ny * 12) + 1;
        if (ny < 1 || ny > 9999)
            return std::nullopt;
        // The day is clamped to the target month: January 31 plus one month gives February 28, or
        // 29 in a leap year.
        const int nd = std::min(d, daysInMonth(int(ny), nm));
        return dayNumber(int(ny), nm, nd) * SecondsPerDay + timeOfDay;
    };
    bool ok = true;
    if (months != 0) {
        const auto r = addMonths(x, months);
        ok = ok && r.has_value();
        if (r)
            x = *r;
    }
    // Years are applied after months, as 12 months each, so February 29 plus one year lands on
    // February 28.
    if (ok && years != 0) {
        const auto r = addMonths(x, qint64(years) * 12);
        ok = ok && r.has_value();
        if (r)
            x = *r;
    }

    vantatime result;
    static const qint64 first = dayNumber(1900, 1, 1) * SecondsPerDay;
    static const qint64 last = (dayNumber(9999, 12, 31) + 1) * SecondsPerDay - 1;
    // Any step that left years 1 through 9999, or a total outside 1900 through 9999, makes the
    // result the starting fields with zero milliseconds and default flags.
    if (ok && x >= first && x <= last) {
        result.setFromSecondsUnchecked(x);
    } else {
        // Moved outside the calendar the value can hold: the start, whole seconds.
        result.hour = hour;
        result.minute = minute;
        result.second = second;
        result.day = day;
        result.month = month;
        result.year = year;
        result.recalc();
    }
    return result;
}

// ---------------------------------------------------------------------------
// vantatime: texts

void vantatime::appendFormatted(QString &out, const TimeFormats::Compiled &pieces, bool withMs) const
{
    using P = TimeFormats::Piece;
    const qsizetype base = out.size();
    for (const P &p : pieces) {
        switch (p.kind) {
        case P::Literal: out.append(QChar(p.ch)); break;
        case P::Hour: appendNumber(out, hour, 2); break;
        case P::Minute: appendNumber(out, minute, 2); break;
        case P::Second: appendNumber(out, second, 2); break;
        case P::Day: appendNumber(out, day, 2); break;
        case P::Month: appendNumber(out, month, 2); break;
        // Offsets of 100 and above print without the century. For example, a stored 124 prints
        // "24" and a stored 85 prints "85".
        case P::Year: appendNumber(out, year < 100 ? year : unsigned(year - 100), 2); break;
        // Without milliseconds, the character just written before them is dropped, but only if
        // this call wrote it. With "h:m:s.c" this gives "10:30:00".
        case P::Millis:
            if (withMs)
                appendNumber(out, milliseconds, 3);
            else if (out.size() > base)
                out.chop(1); // drops the separator written before the milliseconds
            break;
        }
    }
}

QString vantatime::dateTimeText(const TimeFormats &formats, bool withMs, bool withMarkers) const
{
    // An empty value shows a single dash in place of every part.
    if (empty)
        return QStringLiteral("-");
    QString out;
    out.reserve(32);
    if (withMarkers) {
        if (invalid)
            out.append(u'i');
        if (imprecise)
            out.append(u'*');
    } else {
        // Without markers, a blank stands where the markers would be, so rows with and without
        // markers line up.
        out.append(u' ');
    }
    appendFormatted(out, formats.compiledDateTime(), withMs);
    return out;
}

QString vantatime::timeText(const TimeFormats &formats, bool withMs, bool withMarkers) const
{
    if (empty)
        return QString();
    QString out;
    out.reserve(16);
    if (withMarkers) {
        if (invalid)
            out.append(u'i');
        if (imprecise)
            out.append(u'*');
    }
    appendFormatted(out, formats.compiledTime(), withMs);
    return out;
}

QString vantatime::dateText(const TimeFormats &formats) const
{
    if (empty)
        return QString();
    QString out;
    out.reserve(12);
    appendFormatted(out, formats.compiledDate(), false);
    return out;
}

QString vantatime::pairText(const TimeFormats &formats) const
{
    // Both halves are empty strings for an empty value, which leaves just ";".
    return dateText(formats) + u';' + timeText(formats, false, false);
}

QString vantatime::markerText() const
{
    QString out;
    if (invalid)
        out.append(u'i');
    if (imprecise)
        out.append(u'*');
    return out;
}

// ---------------------------------------------------------------------------
// vantatime: typed input

std::optional<vantatime> vantatime::parseTyped(QStringView text, const TimeFormats &formats, bool wholeHour)
{
    // Reads five digit runs, each followed by exactly one separator of any kind, and then a final
    // run that must reach the end. For example, "24.12.07 10:30:00" gives 24, 12, 7, 10, 30, 0.
    const QStringView s = text.trimmed();
    int numbers[6];
    qsizetype pos = 0;
    for (int k = 0; k < 5; ++k) {
        const qsizetype start = pos;
        while (pos < s.size() && isAsciiDigit(s[pos]))
            ++pos;
        // Fails if a run is empty or the text ends right after a run, so fewer than six numbers
        // never parse.
        if (pos == start || pos >= s.size())
            return std::nullopt;
        const std::optional<int> n = toNumber(s.mid(start, pos - start));
        if (!n)
            return std::nullopt;
        numbers[k] = *n;
        ++pos; // the separator
    }
    const std::optional<int> last = toNumber(s.mid(pos));
    if (!last)
        return std::nullopt;
    numbers[5] = *last;

    // Assign in the order of the format's distinct codes.
    int h = -1, mi = -1, sec = -1, d = -1, mo = -1, y = -1;
    const QString &order = formats.dateTimeCodeOrder();
    for (qsizetype i = 0; i < order.size() && i < 6; ++i) {
        switch (order[i].unicode()) {
        case u'h': h = numbers[i]; break;
        case u'm': mi = numbers[i]; break;
        case u's': sec = numbers[i]; break;
        case u'D': d = numbers[i]; break;
        case u'N': mo = numbers[i]; break;
        case u'Y': y = numbers[i]; break;
        default: break;
        }
    }
    // A format lacking any of the six codes leaves that value at -1 and refuses every input.
    if (h < 0 || mi < 0 || sec < 0 || d < 0 || mo < 0 || y < 0)
        return std::nullopt;
    // Whole-hour mode drops typed minutes and seconds, even out-of-range ones, before validation.
    if (wholeHour) {
        mi = 0;
        sec = 0;
    }
    if (!isValidInput(h, mi, sec, d, mo, y))
        return std::nullopt;
    vantatime v;
    // The year still goes through the same input rule, so 7 is stored as 107. Milliseconds start
    // at zero.
    v.setFields(h, mi, sec, d, mo, y);
    return v;
}

// ---------------------------------------------------------------------------
// Field codec

vantatime readTime(MessageReader &reader)
{
    vantatime t;
    // readFrom decodes the eight bytes in wire order and then rebuilds the day count from them.
    t.readFrom(reader.readRaw(vantatime::WireSize));
    return t;
}

void writeTime(MessageWriter &writer, const vantatime &time)
{
    // wireBytes returns a copy of the eight bytes that writeTo produces.
    const auto bytes = time.wireBytes();
    writer.writeRaw(bytes.data(), vantatime::WireSize);
}
