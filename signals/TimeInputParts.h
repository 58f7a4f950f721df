#pragma once

#include "signals/vantatime.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>

// Callbacks of the time input widgets, so that they depend neither on the client log
// nor on the text table: the caller hands in a text lookup by text-table index and an
// error log taking a level (0 critical, 1 standard, 2 debug) and a line.
using TimeInputLanguage = std::function<QString(int index)>;
using TimeInputErrorLog = std::function<void(int level, const QString &text)>;

// The six editable parts of a time value in the time input dialog (hour, minute,
// second, day, month and two-digit year), each with its range, and the rules that
// change them: plus and minus wrap around the range, typed text is clamped into it,
// and the whole set is only taken over when it forms an existing date and time
// (31 February is refused at that point, not while editing single parts).
//
// Widget-free: the dialog only shows what this holds and forwards its buttons and edits.
class TimeInputParts
{
public:
    enum Part { Hour, Minute, Second, Day, Month, Year };
    static constexpr int PartCount = 6;

    // Ranges: hour 0..23, minute 0..59, second 0..59, day 1..31, month 1..12, year 0..99.
    static int minimum(Part part);
    static int maximum(Part part);
    // The part a date-time format code stands for ('h', 'm', 's', 'D', 'N', 'Y').
    static std::optional<Part> partOfCode(QChar code);

    // Compact (whole-hour) mode: minute and second are not editable; plus, minus and
    // typed text for them change nothing.
    explicit TimeInputParts(bool compact = false);

    bool compact() const { return m_compact; }
    bool isEditable(Part part) const { return !m_compact || (part != Minute && part != Second); }

    // Keeps a copy of the time and takes hour, minute, second, day and month from it;
    // the year as two digits (years 2000 and later count from 2000).
    void load(const vantatime &time);
    // The kept time: the loaded one, or the accepted one after accept().
    const vantatime &time() const { return m_time; }

    int value(Part part) const { return m_values[part]; }
    // The value as the edit shows it: at least two digits ("07").
    QString text(Part part) const;

    // Plus and minus: one step, wrapping below the minimum to the maximum and above the
    // maximum to the minimum. A loaded value outside the range steps to the minimum
    // (plus) or the maximum (minus).
    void increment(Part part);
    void decrement(Part part);

    // Typed text of one part (blanks around it allowed, optional sign): a number is
    // clamped into the part's range and taken; anything else changes nothing and
    // returns false (the dialog then says "Not a number!" and shows the old value).
    bool setTyped(Part part, QStringView text);

    // When the six values form a valid date and time (two-digit year rule), the kept
    // time takes them (milliseconds 0, the imprecise and invalid markers unchanged, no
    // longer empty) and true is returned; otherwise nothing changes.
    bool accept();
    bool isValid() const;

    // Tab order of the parts: the distinct codes of the date-time format in order of
    // first occurrence; parts whose code the format lacks follow in the order hour,
    // minute, second, day, month, year, so every part stays reachable.
    static QList<Part> tabOrder(const TimeFormats &formats);

private:
    void setValue(Part part, int value) { m_values[part] = value; }

    bool m_compact;
    vantatime m_time;
    std::array<int, PartCount> m_values{};
};
