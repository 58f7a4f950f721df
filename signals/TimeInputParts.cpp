/*
 * Edits a date and time as six two-digit parts, each with its own range. load copies a vantatime
 * into the parts. increment and decrement wrap a part within its range, and setTyped clamps typed
 * digits into it. accept checks the six values together and writes them back into the kept time.
 * tabOrder orders the parts by the date-time format and appends any part the format leaves out.
 */
#include "signals/TimeInputParts.h"

#include <algorithm>
#include <limits>

namespace {

struct Range
{
    int min;
    int max;
};

// The rows are indexed by Part, so their order must match the Part values.
constexpr std::array<Range, TimeInputParts::PartCount> Ranges{{
    {0, 23}, // hour
    {0, 59}, // minute
    {0, 59}, // second
    {1, 31}, // day
    {1, 12}, // month
    {0, 99}, // year (two digits)
}};

} // namespace

int TimeInputParts::minimum(Part part)
{
    return Ranges[part].min;
}

int TimeInputParts::maximum(Part part)
{
    return Ranges[part].max;
}

std::optional<TimeInputParts::Part> TimeInputParts::partOfCode(QChar code)
{
    switch (code.unicode()) {
    case u'h': return Hour;
    case u'm': return Minute;
    case u's': return Second;
    case u'D': return Day;
    case u'N': return Month;
    case u'Y': return Year;
    default: return std::nullopt;
    }
}

TimeInputParts::TimeInputParts(bool compact)
    : m_compact(compact)
{
    // Until a time is loaded every part stands at its minimum.
    for (int p = 0; p < PartCount; ++p)
        m_values[p] = Ranges[p].min;
}

void TimeInputParts::load(const vantatime &time)
{
    m_time = time;
    setValue(Hour, time.hour);
    setValue(Minute, time.minute);
    setValue(Second, time.second);
    setValue(Day, time.day);
    setValue(Month, time.month);
    // For example, a year of 124 is shown as 24, and a year below 100 is kept unchanged.
    setValue(Year, time.year >= 100 ? time.year - 100 : time.year);
}

QString TimeInputParts::text(Part part) const
{
    // The value is padded to at least two digits: 7 gives "07", and 123 stays "123".
    return QString::asprintf("%.2d", m_values[part]);
}

void TimeInputParts::increment(Part part)
{
    if (!isEditable(part))
        return;
    // A value outside the range (stored unchecked from the wire) wraps in as well.
    const int v = m_values[part];
    // Minute 59 goes to 0, and an hour of 30 from the wire also goes to 0.
    setValue(part, v >= maximum(part) || v < minimum(part) ? minimum(part) : v + 1);
}

void TimeInputParts::decrement(Part part)
{
    if (!isEditable(part))
        return;
    const int v = m_values[part];
    // Day 1 goes to 31, and a value above the maximum also goes to the maximum.
    setValue(part, v <= minimum(part) || v > maximum(part) ? maximum(part) : v - 1);
}

bool TimeInputParts::setTyped(Part part, QStringView text)
{
    if (!isEditable(part))
        return false;
    const QStringView t = text.trimmed();
    qsizetype start = 0;
    bool negative = false;
    // A single leading sign is allowed; anything after it must be digits.
    if (!t.isEmpty() && (t[0] == u'+' || t[0] == u'-')) {
        negative = t[0] == u'-';
        start = 1;
    }
    // An empty text or a lone sign is rejected and leaves the value unchanged.
    if (start >= t.size())
        return false;
    for (qsizetype i = start; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            return false;
    }
    // A run of digits too long for an int is still a number: it lies beyond the range.
    bool ok = false;
    // For example, "-5" for Day clamps to 1, and "99999999999" overflows, is taken as the int
    // maximum, and clamps to the part's maximum.
    const int n = t.toInt(&ok);
    const int value = ok ? n : (negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max());
    setValue(part, std::clamp(value, minimum(part), maximum(part)));
    return true;
}

bool TimeInputParts::isValid() const
{
    // The per-part ranges do not relate parts to each other, so the six values are judged together
    // here.
    return vantatime::isValidInput(m_values[Hour], m_values[Minute], m_values[Second], m_values[Day],
                                   m_values[Month], m_values[Year]);
}

bool TimeInputParts::accept()
{
    if (!isValid())
        return false;
    // Only these six fields are set; the rest of the time loaded by load() is kept.
    m_time.setFields(m_values[Hour], m_values[Minute], m_values[Second], m_values[Day], m_values[Month],
                     m_values[Year]);
    // The operator has given a time: a value that held none holds one now.
    m_time.empty = false;
    return true;
}

QList<TimeInputParts::Part> TimeInputParts::tabOrder(const TimeFormats &formats)
{
    QList<Part> order;
    // Format codes that name no part, and repeated codes, are skipped. For example, codes D N Y h
    // m give Day, Month, Year, Hour, Minute, and then Second is appended.
    for (QChar code : formats.dateTimeCodeOrder()) {
        const std::optional<Part> part = partOfCode(code);
        if (part && !order.contains(*part))
            order.append(*part);
    }
    for (int p = 0; p < PartCount; ++p) {
        if (!order.contains(Part(p)))
            order.append(Part(p));
    }
    return order;
}
