/*
 * Tests vantatime, a date-time value with invalid, imprecise and empty markers. The tests cover
 * its eight-byte wire form read and written through MessageReader and MessageWriter, and the day
 * count that recalc keeps for comparisons and arithmetic. They also cover text output driven by
 * TimeFormats patterns, parsing of typed input with its two-digit year rule, and calendar
 * arithmetic in whole seconds. Values come either from wire bytes (sample) or from full-year
 * fields (at), which clears both markers and calls recalc so the day count matches the fields.
 * Most tests are tables whose rows name themselves through SCOPED_TRACE or a streamed message.
 */
#include "app/ReadConfUnit.h"
#include "link/FieldCodec.h"
#include "signals/vantatime.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Each int is truncated to a char, so bytes above 0x7F can be written without casts.
QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int v : b)
        out.append(char(v));
    return out;
}

// Copies exactly WireSize bytes from wireBytes, so whole wire forms compare with one EXPECT_EQ.
QByteArray wire(const vantatime &t)
{
    const auto w = t.wireBytes();
    return QByteArray(w.data(), vantatime::WireSize);
}

// 31 December 2007 12:05:12.345, no flags.
vantatime sample()
{
    // Read from wire bytes, so the value also gets the day count that reading computes; the tests
    // use it as the common 2007 reference.
    vantatime t;
    t.readFrom(bytes({0x00, 0x39, 0x30, 0x05, 0x0C, 0x1F, 0x0C, 0x6B}).constData());
    return t;
}

// Takes a four-digit year and stores it as years since 1900, so 2007 becomes 107. Both markers are
// cleared, empty stays as in a fresh value, and recalc makes asDateTime and toSeconds follow the
// fields.
vantatime at(int fullYear, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    vantatime t;
    t.year = quint16(fullYear - 1900);
    t.month = quint8(month);
    t.day = quint8(day);
    t.hour = quint8(hour);
    t.minute = quint8(minute);
    t.second = quint8(second);
    t.milliseconds = quint16(ms);
    t.imprecise = t.invalid = false;
    t.recalc();
    return t;
}

// Expected values for expectFields; year is the stored offset from 1900, not the full year.
struct Fields
{
    int year, month, day, hour, minute, second, ms;
    bool invalid, imprecise, empty;
};

// Uses EXPECT rather than ASSERT, so one call reports every mismatching field and marker.
void expectFields(const vantatime &t, const Fields &f)
{
    EXPECT_EQ(t.year, f.year);
    EXPECT_EQ(t.month, f.month);
    EXPECT_EQ(t.day, f.day);
    EXPECT_EQ(t.hour, f.hour);
    EXPECT_EQ(t.minute, f.minute);
    EXPECT_EQ(t.second, f.second);
    EXPECT_EQ(t.milliseconds, f.ms);
    EXPECT_EQ(t.invalid, f.invalid);
    EXPECT_EQ(t.imprecise, f.imprecise);
    EXPECT_EQ(t.empty, f.empty);
}

} // namespace

// ---------------------------------------------------------------------------
// Wire form

TEST(VantaTimeWire, FreshValue)
{
    // A default value is 1 January 2000 (stored year 100) with invalid and imprecise set and empty
    // clear.
    const vantatime t;
    expectFields(t, {100, 1, 1, 0, 0, 0, 0, true, true, false});
    EXPECT_DOUBLE_EQ(t.asDateTime(), 36526.0); // 1 January 2000
    // Both imprecise and invalid set: only the imprecise bit travels.
    EXPECT_EQ(wire(t), bytes({0x40, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x64}));
}

// Each row reads eight bytes, checks the decoded fields, then writes them back. The rewritten form
// differs from the input only where flags collapse: on writing, empty wins over the others and
// imprecise over invalid, and unused flag bits are dropped.
TEST(VantaTimeWire, GoldenReadTable)
{
    struct Case
    {
        const char *what;
        QByteArray in;
        Fields fields;
        QByteArray rewritten; // what writing the read value gives
    };
    // Rows cover each flag alone, flag combinations and ignored low flag bits. Other rows hold
    // fields outside calendar ranges, which are stored as read and written back unchanged.
    const Case cases[] = {
        {"31.12.2007 12:05:12.345, no flags", bytes({0x00, 0x39, 0x30, 0x05, 0x0C, 0x1F, 0x0C, 0x6B}),
         {107, 12, 31, 12, 5, 12, 345, false, false, false},
         bytes({0x00, 0x39, 0x30, 0x05, 0x0C, 0x1F, 0x0C, 0x6B})},
        {"invalid flag", bytes({0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x64}),
         {100, 1, 1, 0, 0, 0, 0, true, false, false}, bytes({0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x64})},
        {"imprecise flag", bytes({0x40, 0x5F, 0xEA, 0x3B, 0x17, 0x1C, 0x02, 0x00}), // 59999
         {0, 2, 28, 23, 59, 59, 999, false, true, false}, bytes({0x40, 0x5F, 0xEA, 0x3B, 0x17, 0x1C, 0x02, 0x00})},
        {"all three flags: written as empty alone", bytes({0xE0, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x64}),
         {100, 1, 1, 0, 0, 0, 0, true, true, true}, bytes({0x20, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x64})},
        {"invalid+imprecise: written as imprecise", bytes({0xC0, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x64}),
         {100, 1, 1, 0, 0, 0, 0, true, true, false}, bytes({0x40, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x64})},
        {"unused low flag bits ignored", bytes({0x1F, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0xFF}),
         {255, 1, 1, 0, 0, 0, 0, false, false, false}, bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0xFF})},
        {"out of range fields stored unchecked", bytes({0x00, 0xFF, 0xFF, 0x63, 0x30, 0x20, 0x0D, 0x6B}),
         {107, 13, 32, 48, 99, 65, 535, false, false, false},
         bytes({0x00, 0xFF, 0xFF, 0x63, 0x30, 0x20, 0x0D, 0x6B})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MessageReader r(c.in);
        const vantatime t = readTime(r);
        // readTime must consume exactly the eight wire bytes, whatever flags or field values they
        // hold.
        EXPECT_EQ(r.pos(), 8);
        expectFields(t, c.fields);
        MessageWriter w;
        writeTime(w, t);
        EXPECT_EQ(w.bytes(), c.rewritten);
    }
}

// The day count is a whole-day number plus the time of day as a fraction of 86400000 ms. Seven
// bytes are one short of the wire size, so reading must throw MalformedMessage.
TEST(VantaTimeWire, SampleDayCountAndShortField)
{
    const vantatime t = sample();
    // 31.12.2007 = day 39447; 12:05:12.345 = 43512345 ms
    EXPECT_NEAR(t.asDateTime(), 39447.0 + 43512345.0 / 86400000.0, 1e-9);
    const QByteArray seven = bytes({0, 0, 0, 0, 0, 1, 1});
    MessageReader r(seven);
    EXPECT_THROW(readTime(r), MalformedMessage);
}

TEST(VantaTimeWire, WriteYearLowByteOnly)
{
    vantatime t = at(2007, 5, 6);
    // 0x1FF does not fit the single year byte; only its low byte 0xFF is written, as the last of
    // the eight bytes.
    t.year = 0x1FF;
    EXPECT_EQ(wire(t)[7], char(0xFF));
}

// ---------------------------------------------------------------------------
// Day count

TEST(VantaTimeRecalc, InvalidFieldsKeepThePreviousDayCount)
{
    vantatime t = sample();
    const double before = t.asDateTime();
    struct Bad
    {
        const char *what;
        void (*apply)(vantatime &);
    };
    // Each row breaks one field of the sample, for example day 31 with month 2. recalc must then
    // keep the stored day count rather than compute one from impossible fields.
    const Bad bad[] = {
        {"31 February", [](vantatime &v) { v.month = 2; }},
        {"month 13", [](vantatime &v) { v.month = 13; }},
        {"day 0", [](vantatime &v) { v.day = 0; }},
        {"hour 24", [](vantatime &v) { v.hour = 24; }},
        {"minute 60", [](vantatime &v) { v.minute = 60; }},
        {"second 60", [](vantatime &v) { v.second = 60; }},
        {"milliseconds 1000", [](vantatime &v) { v.milliseconds = 1000; }},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.what);
        // A fresh copy per row, so each break starts from the valid sample.
        vantatime v = t;
        b.apply(v);
        v.recalc();
        EXPECT_EQ(v.asDateTime(), before);
    }
    // Back to valid fields: the day count follows again.
    t.day = 1;
    t.recalc();
    // Day 1 is 30 days before the sample's 31st, so the whole-day part drops from 39447 to 39417
    // while the time fraction stays.
    EXPECT_NEAR(t.asDateTime(), 39417.0 + 43512345.0 / 86400000.0, 1e-9);

    // From the wire, invalid fields leave the fresh value's day count (1.1.2000).
    const QByteArray badWire = bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x1F, 0x0D, 0x6B});
    MessageReader r(badWire);
    EXPECT_DOUBLE_EQ(readTime(r).asDateTime(), 36526.0);
}

// isEarlier compares day counts; its second argument makes the comparison inclusive, so a value is
// earlier than itself only when that argument is true.
TEST(VantaTimeRecalc, ComparisonsUseTheDayCount)
{
    const vantatime a = at(2007, 12, 31, 12, 0, 0);
    const vantatime b = at(2008, 1, 1, 0, 0, 0);
    EXPECT_TRUE(a.isEarlier(b, false));
    EXPECT_FALSE(b.isEarlier(a, true));
    EXPECT_FALSE(a.isEarlier(a, false));
    EXPECT_TRUE(a.isEarlier(a, true));
}

// sameAs compares the date and time fields plus invalid and imprecise, but not empty. sameSecondAs
// ignores milliseconds yet still compares the year and the invalid marker.
TEST(VantaTimeRecalc, SameAsComparesFieldsAndTwoMarkers)
{
    const vantatime a = sample();
    vantatime b = a;
    b.empty = true; // not compared
    EXPECT_TRUE(a.sameAs(b));
    b.milliseconds = 0;
    EXPECT_FALSE(a.sameAs(b));
    EXPECT_TRUE(a.sameSecondAs(b));
    b.invalid = true;
    EXPECT_FALSE(a.sameSecondAs(b));
    b = a;
    b.imprecise = true;
    EXPECT_FALSE(a.sameAs(b));
    b = a;
    b.year = 7;
    EXPECT_FALSE(a.sameSecondAs(b));
}

// ---------------------------------------------------------------------------
// Text formats

TEST(VantaTimeText, FreshValueWithMarkers)
{
    // Default formats put the time before the date, with 'i' for invalid and '*' for imprecise in
    // front of the text.
    EXPECT_EQ(vantatime().dateTimeText(TimeFormats(), true, true), "i*00:00:00.000 01.01.00");
}

// Each row uses one pattern for all three TimeFormats slots and renders the sample. A code letter,
// single or repeated, is replaced at its first occurrence; later occurrences vanish. Time text
// leaves date codes as plain characters, and date text does the same with time codes. dateTimeText
// leads with one blank unless markers are asked for; the marker text, even if empty, then takes
// its place.
TEST(VantaTimeText, FormatTable)
{
    enum Which { Time, Date, DateTime };
    struct Case
    {
        Which which;
        const char *format;
        bool ms;
        bool markers;
        const char *expected;
    };
    const Case cases[] = {
        // The "c" removal rule: without milliseconds the character before c goes.
        {Time, "hh:mm:ss.ccc", false, false, "12:05:12"},
        {Time, "h:m:s,c", false, false, "12:05:12"},
        {Time, "h:m:s.c", true, false, "12:05:12.345"},
        {Time, "hh:mm:ss.ccc", true, false, "12:05:12.345"},
        {Time, "c h", false, false, " 12"}, // nothing before c: nothing removed
        // First occurrence only; other characters copied.
        {Time, "hh:mm", false, false, "12:05"},
        {Time, "h:m", false, false, "12:05"},
        {Time, "h h-h", false, false, "12 -"},
        {Time, "h D", false, false, "12 D"}, // D is not a time code
        {Date, "DD.NN.YY", false, false, "31.12.07"},
        {Date, "D/N/Y h", false, false, "31/12/07 h"},
        {DateTime, "h:m:s.c D.N.Y", true, false, " 12:05:12.345 31.12.07"},
        {DateTime, "h:m:s.c D.N.Y", false, false, " 12:05:12 31.12.07"},
        {DateTime, "DD.NN.YY hh:mm:ss.ccc", false, false, " 31.12.07 12:05:12"},
        {DateTime, "DD.NN.YY hh:mm:ss.ccc", true, false, " 31.12.07 12:05:12.345"},
        // No markers set: nothing prefixed when markers are asked for.
        {DateTime, "DD.NN.YY hh:mm:ss.ccc", true, true, "31.12.07 12:05:12.345"},
        {Time, "h:m:s.c", true, true, "12:05:12.345"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        const QString f = QString::fromLatin1(c.format);
        const TimeFormats formats(f, f, f);
        const vantatime t = sample();
        QString got;
        switch (c.which) {
        case Time: got = t.timeText(formats, c.ms, c.markers); break;
        case Date: got = t.dateText(formats); break;
        case DateTime: got = t.dateTimeText(formats, c.ms, c.markers); break;
        }
        EXPECT_EQ(got, QString::fromLatin1(c.expected));
    }
}

// Only timeText and dateTimeText with markers asked for show them, 'i' before '*'. dateText and
// pairText (date, semicolon, time without milliseconds) never do.
TEST(VantaTimeText, Markers)
{
    const TimeFormats f;
    struct Case
    {
        bool invalid, imprecise;
        const char *marker, *dateTime, *time, *timeNoMarkers;
    };
    const Case cases[] = {
        {false, false, "", "12:05:12 31.12.07", "12:05:12", "12:05:12"},
        {true, false, "i", "i12:05:12 31.12.07", "i12:05:12", "12:05:12"},
        {false, true, "*", "*12:05:12 31.12.07", "*12:05:12", "12:05:12"},
        {true, true, "i*", "i*12:05:12 31.12.07", "i*12:05:12", "12:05:12"},
    };
    for (const Case &c : cases) {
        vantatime t = sample();
        t.invalid = c.invalid;
        t.imprecise = c.imprecise;
        SCOPED_TRACE(c.marker);
        EXPECT_EQ(t.markerText(), c.marker);
        EXPECT_EQ(t.dateTimeText(f, false, true), c.dateTime);
        // Without markers, dateTimeText always leads with one blank, whatever the flags.
        EXPECT_EQ(t.dateTimeText(f, false, false), " 12:05:12 31.12.07");
        EXPECT_EQ(t.timeText(f, false, true), c.time);
        EXPECT_EQ(t.timeText(f, false, false), c.timeNoMarkers);
        EXPECT_EQ(t.dateText(f), "31.12.07"); // never markers
        EXPECT_EQ(t.pairText(f), "31.12.07;12:05:12");
    }
}

// An empty value prints as a lone dash in date-time text and as nothing in time or date text,
// whatever the markers and milliseconds.
TEST(VantaTimeText, EmptyValue)
{
    vantatime t = sample();
    t.empty = true;
    const TimeFormats f;
    EXPECT_EQ(t.dateTimeText(f, true, true), "-");
    EXPECT_EQ(t.dateTimeText(f, false, false), "-");
    EXPECT_EQ(t.timeText(f, true, true), "");
    EXPECT_EQ(t.dateText(f), "");
}

// Stored years below 100 print as they are and years from 100 print minus 100, both padded to two
// digits; so 255 prints as 155.
TEST(VantaTimeText, TwoDigitYears)
{
    const TimeFormats f;
    const std::pair<int, const char *> cases[] = {{99, "99"}, {100, "00"}, {107, "07"}, {0, "00"}, {80, "80"},
                                                  {255, "155"}};
    for (auto [year, text] : cases) {
        // A fresh value is 1 January, so only the year part of the text changes.
        vantatime t;
        t.year = quint16(year);
        EXPECT_EQ(t.dateText(f), QStringLiteral("01.01.") + QString::fromLatin1(text)) << year;
    }
}

// computeTimeFirst is true when the first h comes before the first Y. A missing h counts as
// position 0, and a missing Y or an empty format gives false.
TEST(VantaTimeText, TimeFirstOrder)
{
    const std::pair<const char *, bool> cases[] = {
        {"h:m:s.c D.N.Y", true},
        {"D.N.Y h:m:s.c", false},
        {"DD.NN.YY hh:mm:ss.ccc", false},
        {"D.N.Y", true},   // no h: position 0
        {"h:m:s", false},  // no Y
        {"", false},
    };
    for (auto [format, timeFirst] : cases)
        EXPECT_EQ(TimeFormats::computeTimeFirst(QString::fromLatin1(format)), timeFirst) << format;
    EXPECT_TRUE(TimeFormats().timeFirst());

    Configuration config;
    config.DateTime_DateTime = QStringLiteral("D.N.Y h:m:s.c");
    config.DateTime_Time = QStringLiteral("hh:mm");
    // timeFirst comes from the date-time pattern and the time pattern from DateTime_Time, so hh:mm
    // drops the seconds from timeText.
    const TimeFormats f = TimeFormats::fromConfiguration(config);
    EXPECT_FALSE(f.timeFirst());
    EXPECT_EQ(sample().timeText(f, false, false), "12:05");
}

// displayFormat maps h, m, s, c to HH, mm, ss, zzz and D, N, Y to dd, MM, yy. Without
// milliseconds, c goes along with the character before it. YYYY still becomes yy.
TEST(VantaTimeText, DisplayFormatConversion)
{
    struct Case
    {
        const char *format;
        bool ms;
        const char *expected;
    };
    const Case cases[] = {
        {"hh:mm:ss.ccc", true, "HH:mm:ss.zzz"},
        {"hh:mm:ss.ccc", false, "HH:mm:ss"},
        {"h:m:s.c D.N.Y", true, "HH:mm:ss.zzz dd.MM.yy"},
        {"h:m:s.c D.N.Y", false, "HH:mm:ss dd.MM.yy"},
        {"DD.NN.YY hh:mm:ss.ccc", false, "dd.MM.yy HH:mm:ss"},
        {"DD/NN/YYYY", false, "dd/MM/yy"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TimeFormats::displayFormat(QString::fromLatin1(c.format), c.ms), c.expected) << c.format;
}

// ---------------------------------------------------------------------------
// Typed input and the two-digit year rule

TEST(VantaTimeInput, TwoDigitYearRule)
{
    // Typed 0 to 79 is stored plus 100, and 80 to 255 is stored as typed. 1900 to 2155 is stored
    // minus 1900, so 2007 gives 107. Any other year gives no value.
    struct Case
    {
        int typed;
        int stored; // -1: not accepted
    };
    const Case cases[] = {{0, 100}, {7, 107}, {79, 179}, {80, 80}, {99, 99}, {107, 107}, {255, 255},
                          // four-digit years within what the wire carries are taken as they are
                          {2007, 107}, {1999, 99}, {2155, 255},
                          {256, -1}, {1899, -1}, {2156, -1}, {-1, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const auto stored = vantatime::storedYearFromInput(c.typed);
        EXPECT_EQ(stored.value_or(-1), c.stored);
        // isValidInput agrees with storedYearFromInput on every row.
        EXPECT_EQ(vantatime::isValidInput(0, 0, 0, 1, 1, c.typed), c.stored >= 0);
    }
    vantatime t;
    // Arguments are hour, minute, second, day, month and typed year. The day count becomes 24
    // December 2007 plus 10.5 hours, milliseconds become 0, and the fresh value's markers stay
    // set.
    t.setFields(10, 30, 0, 24, 12, 7);
    EXPECT_EQ(t.year, 107);
    EXPECT_TRUE(t.invalid); // flags unchanged
    EXPECT_EQ(t.milliseconds, 0);
    EXPECT_NEAR(t.asDateTime(), 39440.0 + 10.5 / 24.0, 1e-9);
}

// Arguments are hour, minute, second, day, month and typed year; typed 0 is 2000 and 1 is 2001.
TEST(VantaTimeInput, IsValidInputChecksDateAndTime)
{
    EXPECT_TRUE(vantatime::isValidInput(23, 59, 59, 29, 2, 0));   // 2000 is a leap year
    EXPECT_FALSE(vantatime::isValidInput(0, 0, 0, 29, 2, 1));      // 2001 is not
    EXPECT_FALSE(vantatime::isValidInput(0, 0, 0, 31, 4, 7));
    EXPECT_FALSE(vantatime::isValidInput(24, 0, 0, 1, 1, 7));
    EXPECT_FALSE(vantatime::isValidInput(0, 60, 0, 1, 1, 7));
    EXPECT_FALSE(vantatime::isValidInput(0, 0, 60, 1, 1, 7));
    EXPECT_FALSE(vantatime::isValidInput(0, 0, 0, 0, 1, 7));
    EXPECT_FALSE(vantatime::isValidInput(0, 0, 0, 1, 13, 7));
}

// parseTyped reads six numbers split by any single non-digit and assigns them by the positions of
// the codes in the date-time pattern. Leading and trailing blanks are allowed. A missing or extra
// number, a non-number or an overlong number rejects the text, and the date must exist. Whole-hour
// mode sets minutes and seconds to 0.
TEST(VantaTimeInput, ParseTable)
{
    const TimeFormats shipped(QStringLiteral("hh:mm:ss.ccc"), QStringLiteral("DD.NN.YY"),
                              QStringLiteral("DD.NN.YY hh:mm:ss.ccc"));
    const TimeFormats defaults;
    struct Case
    {
        const TimeFormats *formats;
        const char *text;
        bool wholeHour;
        int y, mo, d, h, mi, s; // y < 0: rejected
    };
    const Case cases[] = {
        {&shipped, "24.12.07 10:30:00", false, 107, 12, 24, 10, 30, 0},
        {&shipped, "24.12.07", false, -1, 0, 0, 0, 0, 0},
        {&shipped, "31.02.07 10:30:00", false, -1, 0, 0, 0, 0, 0},
        {&shipped, " 24.12.07 10:30:00", false, 107, 12, 24, 10, 30, 0}, // the field's own leading blank
        {&shipped, "24.12.07 10:30:00 ", false, 107, 12, 24, 10, 30, 0},
        {&shipped, "24-12-07T10h30m5", false, 107, 12, 24, 10, 30, 5},  // any one separator
        {&shipped, "24.12.07 10:30:15", true, 107, 12, 24, 10, 0, 0},   // whole-hour mode
        {&shipped, "24.12.2007 10:30:00", false, 107, 12, 24, 10, 30, 0},
        {&shipped, "24.12.3007 10:30:00", false, -1, 0, 0, 0, 0, 0},
        {&shipped, "24..12.07 10:30:00", false, -1, 0, 0, 0, 0, 0},                     // separator without a number
        {&shipped, "24.12.07 10:30:", false, -1, 0, 0, 0, 0, 0},                        // sixth number missing
        {&shipped, "24.12.07 10:30:xx", false, -1, 0, 0, 0, 0, 0},
        {&shipped, "24.12.07 10:30:00.000", false, -1, 0, 0, 0, 0, 0},                  // the rest is not a number
        {&shipped, "24.12.07 10:30:1234567890", false, -1, 0, 0, 0, 0, 0},
        {&shipped, "", false, -1, 0, 0, 0, 0, 0},
        {&defaults, "10:30:00 24.12.07", false, 107, 12, 24, 10, 30, 0},
        {&defaults, "24.12.07 10:30:00", false, -1, 0, 0, 0, 0, 0}, // 24 is no hour... and 30 no month
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = vantatime::parseTyped(QString::fromLatin1(c.text), *c.formats, c.wholeHour);
        ASSERT_EQ(v.has_value(), c.y >= 0);
        if (!v)
            continue;
        // Accepted values carry both markers, as a fresh value does, and milliseconds 0.
        expectFields(*v, {c.y, c.mo, c.d, c.h, c.mi, c.s, 0, true, true, false});
    }

    // A format that lacks a code leaves a number unassigned: nothing is accepted.
    const TimeFormats noSeconds(QStringLiteral("h:m"), QStringLiteral("D.N.Y"), QStringLiteral("D.N.Y h:m"));
    EXPECT_FALSE(vantatime::parseTyped(u"24.12.07 10:30:00", noSeconds).has_value());
}

// The date-time text each format set prints, leading blank included, must parse back to the same
// second.
TEST(VantaTimeInput, FieldTextReadsBack)
{
    for (const TimeFormats &f : {TimeFormats(), TimeFormats(QStringLiteral("hh:mm:ss.ccc"), QStringLiteral("DD.NN.YY"),
                                                             QStringLiteral("DD.NN.YY hh:mm:ss.ccc"))}) {
        const vantatime t = at(2019, 2, 28, 23, 59, 58);
        const QString shown = t.dateTimeText(f, false, false);
        const auto back = vantatime::parseTyped(shown, f);
        ASSERT_TRUE(back.has_value()) << shown.toStdString();
        EXPECT_EQ(back->toSeconds(), t.toSeconds());
    }
}

// ---------------------------------------------------------------------------
// Calendar arithmetic and seconds

TEST(VantaTimeArithmetic, AddedTable)
{
    // added applies hours, minutes, years, months, days and seconds to the start value. Month and
    // year steps clamp the day to the end of the target month, and the other steps carry through
    // days, months and years.
    struct Case
    {
        const char *what;
        vantatime start;
        int hours, minutes, years, months, days, seconds;
        vantatime expected;
    };
    // The stored year follows the full year here, so 2080 is stored as 180 and 1975 as 75, not
    // folded by the typed-input rule.
    const Case cases[] = {
        {"month end clamps", at(2007, 1, 31, 8, 0, 0), 0, 0, 0, 1, 0, 0, at(2007, 2, 28, 8, 0, 0)},
        {"month end clamps, leap year", at(2008, 1, 31), 0, 0, 0, 1, 0, 0, at(2008, 2, 29)},
        {"year from 29 February", at(2008, 2, 29), 0, 0, 1, 0, 0, 0, at(2009, 2, 28)},
        {"months backwards over the year", at(2008, 3, 31), 0, 0, 0, -13, 0, 0, at(2007, 2, 28)},
        {"second carries into the next day", at(2007, 12, 31, 23, 59, 59), 0, 0, 0, 0, 0, 1, at(2008, 1, 1)},
        {"hours backwards", at(2007, 3, 1, 1, 0, 0), -2, 0, 0, 0, 0, 0, at(2007, 2, 28, 23, 0, 0)},
        {"days and minutes", at(2007, 12, 30, 23, 30, 0), 0, 45, 0, 0, 2, 0, at(2008, 1, 2, 0, 15, 0)},
        {"milliseconds dropped", at(2007, 5, 5, 5, 5, 5, 999), 0, 0, 0, 0, 0, 0, at(2007, 5, 5, 5, 5, 5)},
        {"century kept across 2080", at(2079, 6, 1), 0, 0, 1, 0, 0, 0, at(2080, 6, 1)},
        {"century kept before 1980", at(1985, 6, 1), 0, 0, -10, 0, 0, 0, at(1975, 6, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const vantatime r = c.start.added(c.hours, c.minutes, c.years, c.months, c.days, c.seconds);
        EXPECT_EQ(r.toSeconds(), c.expected.toSeconds());
        EXPECT_EQ(r.year, c.expected.year);
        // Milliseconds never survive, even when every step is zero.
        EXPECT_EQ(r.milliseconds, 0);
        // The result carries the fresh value's flags.
        EXPECT_TRUE(r.invalid);
        EXPECT_TRUE(r.imprecise);
        EXPECT_FALSE(r.empty);
    }
}

// hourStart(n) drops minutes, seconds and milliseconds and moves n whole hours; for example, 12
// hours from 12:00 on 31 December 2007 is midnight of 1 January 2008.
TEST(VantaTimeArithmetic, HourStart)
{
    const vantatime t = sample(); // 12:05:12.345
    EXPECT_EQ(t.hourStart(0).toSeconds(), at(2007, 12, 31, 12).toSeconds());
    EXPECT_EQ(t.hourStart(-1).toSeconds(), at(2007, 12, 31, 11).toSeconds());
    EXPECT_EQ(t.hourStart(12).toSeconds(), at(2008, 1, 1, 0).toSeconds());
}

TEST(VantaTimeSeconds, RoundTripAndEpochs)
{
    // 2 January 2000 00:00:00 is 86400 seconds after 1 January 2000 (analog time values).
    const qint64 y2000 = at(2000, 1, 1).toSeconds();
    // toSeconds is on the same scale as asDateTime: day count 36526 times 86400 seconds.
    EXPECT_EQ(y2000, 36526LL * 86400);
    vantatime t;
    // fromSeconds sets the fields but, like setFields, leaves the markers alone; a fresh value has
    // both set.
    ASSERT_TRUE(t.fromSeconds(y2000 + 86400));
    EXPECT_EQ(t.dateTimeText(TimeFormats(), false, false), " 00:00:00 02.01.00");
    EXPECT_TRUE(t.invalid && t.imprecise); // flags unchanged

    // Samples run from the first second of 1900, the earliest accepted, to the last second of
    // 2155, stored year 255.
    const vantatime samples[] = {at(1900, 1, 1), at(1999, 12, 31, 23, 59, 59), at(2000, 2, 29, 12, 0, 1),
                                 at(2007, 12, 31, 12, 5, 12), at(2038, 1, 19, 3, 14, 8), at(2155, 12, 31, 23, 59, 59)};
    for (const vantatime &s : samples) {
        vantatime back;
        ASSERT_TRUE(back.fromSeconds(s.toSeconds()));
        // Cleared so sameAs can compare against at(), which clears both markers too.
        back.invalid = back.imprecise = false;
        EXPECT_TRUE(back.sameAs(s)) << s.dateTimeText(TimeFormats(), false, false).toStdString();
        EXPECT_EQ(back.toSeconds(), s.toSeconds());
    }

    // Rounded to the nearest second.
    EXPECT_EQ(at(2007, 1, 1, 0, 0, 0, 600).toSeconds(), at(2007, 1, 1, 0, 0, 1).toSeconds());
    EXPECT_EQ(at(2007, 1, 1, 0, 0, 0, 400).toSeconds(), at(2007, 1, 1).toSeconds());

    // Before 1900: nothing changes.
    vantatime keep = sample();
    EXPECT_FALSE(keep.fromSeconds(0));
    EXPECT_TRUE(keep.sameAs(sample()));
}
