#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct Configuration;
class MessageReader;
class MessageWriter;

// The three text formats of time values (configuration keys DateTime_Time,
// DateTime_Date and DateTime_DateTime) and the time-first order derived from them.
//
// Format codes are single case-sensitive letters: h hour, m minute, s second,
// c milliseconds, D day, N month, Y two-digit year. Each code is output at its first
// occurrence only ("hh:mm" and "h:m" give the same text); any other character is
// copied. The formats are compiled once here, so formatting a time walks a short
// list of ready-made pieces.
class TimeFormats
{
public:
    // The built-in defaults: "h:m:s.c", "D.N.Y", "h:m:s.c D.N.Y".
    TimeFormats();
    TimeFormats(const QString &time, const QString &date, const QString &dateTime);
    static TimeFormats fromConfiguration(const Configuration &config);

    const QString &timeFormat() const { return m_time; }
    const QString &dateFormat() const { return m_date; }
    const QString &dateTimeFormat() const { return m_dateTime; }

    // Split displays (events, alarms, analog values) show the time before the date
    // when the first 'h' of the date-time format comes before its first 'Y' (a
    // missing letter counting as position 0).
    bool timeFirst() const { return m_timeFirst; }
    static bool computeTimeFirst(QStringView dateTimeFormat);

    // Converts a format of this system into the display format of the chart and grid
    // components (Qt date-time codes): runs of equal letters collapse to one letter,
    // then h -> HH, m -> mm, s -> ss, c -> zzz (or ".c" dropped without
    // milliseconds), D -> dd, N -> MM, Y -> yy.
    static QString displayFormat(QStringView format, bool withMilliseconds);

    // The distinct codes of the date-time format in order of first occurrence, 'c'
    // left out: the order in which typed numbers are assigned and the time input
    // dialog orders its parts.
    const QString &dateTimeCodeOrder() const { return m_codeOrder; }

    // One piece of a compiled format.
    struct Piece
    {
        enum Kind : uint8_t { Literal, Hour, Minute, Second, Millis, Day, Month, Year };
        Kind kind;
        char16_t ch; // the literal character
    };
    using Compiled = std::vector<Piece>;
    const Compiled &compiledTime() const { return m_cTime; }
    const Compiled &compiledDate() const { return m_cDate; }
    const Compiled &compiledDateTime() const { return m_cDateTime; }

private:
    void compile();

    QString m_time;
    QString m_date;
    QString m_dateTime;
    QString m_codeOrder;
    bool m_timeFirst = true;
    Compiled m_cTime;
    Compiled m_cDate;
    Compiled m_cDateTime;
};

// A time stamp as the server and the operator see it: broken-down calendar time with
// milliseconds, three quality markers and a cached day count (days since
// 30 December 1899 00:00 with the time of day as fraction, the OLE Automation date).
//
// The broken-down fields are the truth; `recalc` brings the day count up to date and
// leaves it as it was when the fields do not form a valid date and time (values from
// the wire are stored unchecked).
class vantatime
{
public:
    // 1 January 2000 00:00:00.000, imprecise and invalid, not empty.
    vantatime();

    quint16 milliseconds = 0;
    quint8 second = 0;
    quint8 minute = 0;
    quint8 hour = 0;
    quint8 day = 1;
    quint8 month = 1;
    quint16 year = 100; // years since 1900
    bool imprecise = true;
    bool invalid = true;
    bool empty = false;

    void recalc();
    double asDateTime() const { return m_dateTime; }

    // 8-byte wire form: flag byte (one flag by priority when writing: empty 0x20,
    // imprecise 0x40, invalid 0x80), second*1000+milliseconds as 16-bit LE, minute,
    // hour, day, month, low byte of year.
    static constexpr int WireSize = 8;
    void readFrom(const char *bytes);
    void writeTo(char *bytes) const;
    std::array<char, WireSize> wireBytes() const;

    // Sets the fields (milliseconds 0, year by the two-digit rule), then recalc; the
    // flags stay as they are.
    void setFields(int hour, int minute, int second, int day, int month, int year);
    static bool isValidInput(int hour, int minute, int second, int day, int month, int year);
    // Stored year (years since 1900) for a typed year number: below 80 is 20xx, 80..255
    // is 1900 + number; a four-digit year 1900..2155 is taken as it is. Any other number
    // has no stored form that the wire can carry: std::nullopt.
    static std::optional<int> storedYearFromInput(int year);

    bool isEarlier(const vantatime &other, bool inclusive) const
    {
        return inclusive ? m_dateTime <= other.m_dateTime : m_dateTime < other.m_dateTime;
    }
    // Fields and the imprecise and invalid markers equal (`empty` is not compared).
    bool sameAs(const vantatime &other) const;
    bool sameSecondAs(const vantatime &other) const;

    // Seconds since 30 December 1899 00:00 (the day count times 86400, rounded).
    qint64 toSeconds() const;
    // Sets the fields from seconds since 30 December 1899 00:00 (milliseconds 0), then
    // recalc; flags unchanged. A moment outside the years 1900..9999 leaves the value
    // unchanged and returns false.
    bool fromSeconds(qint64 seconds);

    // Calendar arithmetic from the date and time of day without milliseconds: seconds,
    // minutes, hours, days, then calendar months (a day past the end of the target
    // month becomes its last day), then years as 12 months each. The result has
    // milliseconds 0 and the default flags (imprecise and invalid set).
    vantatime added(int hours, int minutes, int years, int months, int days, int seconds) const;
    // The start of this value's hour moved by the given number of hours.
    vantatime hourStart(int hours) const { return added(hours, -minute, 0, 0, 0, -second); }

    // Texts. With markers a text starts with "i" when invalid and then "*" when
    // imprecise; dateTimeText without markers starts with one blank instead. An empty
    // value gives "-" as date-time text and empty time and date texts.
    QString dateTimeText(const TimeFormats &formats, bool withMilliseconds, bool withMarkers) const;
    QString timeText(const TimeFormats &formats, bool withMilliseconds, bool withMarkers) const;
    QString dateText(const TimeFormats &formats) const;
    // Date ";" time, without milliseconds and markers (two-column spreadsheet export).
    QString pairText(const TimeFormats &formats) const;
    QString markerText() const;

    // Reads a typed date-time: six numbers separated by one character each, assigned
    // to the distinct codes of the date-time format in order of first occurrence.
    // Leading and trailing blanks are skipped (the field shows its text with a
    // leading blank). In whole-hour mode minute and second become 0. Returns the new
    // value (milliseconds 0, default flags) or std::nullopt when the text is rejected.
    static std::optional<vantatime> parseTyped(QStringView text, const TimeFormats &formats,
                                               bool wholeHour = false);

    // Day count helpers (days since 30 December 1899 for a proleptic Gregorian date).
    static bool isValidDate(int fullYear, int month, int day);
    static int daysInMonth(int fullYear, int month);
    static qint64 dayNumber(int fullYear, int month, int day);
    static void civilFromDayNumber(qint64 dayNumber, int &fullYear, int &month, int &day);

private:
    void appendFormatted(QString &out, const TimeFormats::Compiled &pieces, bool withMilliseconds) const;
    void setFromSecondsUnchecked(qint64 seconds);
    bool fieldsValid() const;

    double m_dateTime;
};

// The 8-byte time field at the reader's cursor (a new value from the wire bytes).
vantatime readTime(MessageReader &reader);
void writeTime(MessageWriter &writer, const vantatime &time);
