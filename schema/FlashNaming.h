#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// Small text rules shared by the element binding and the system-status elements.
namespace FlashNaming {

// A decimal integer written on its own: an optional sign and digits, nothing else,
// within 32 bits. Leading zeros are allowed.
inline std::optional<int> toInt(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        i = 1;
        if (text.size() == 1)
            return std::nullopt;
    }
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > qint64(2147483648LL))
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL || value < -2147483648LL)
        return std::nullopt;
    return int(value);
}

// The level text of an element path: the characters from the 7th on, up to (not
// including) the first '.' after the 7th character, or to the end when there is none.
// "_level1000.x" gives "1000".
inline QStringView levelText(QStringView name)
{
    if (name.size() < 7)
        return QStringView();
    const qsizetype dot = name.indexOf(u'.', 7);
    return dot < 0 ? name.mid(6) : name.mid(6, dot - 6);
}

inline std::optional<int> levelOf(QStringView name) { return toInt(levelText(name)); }

} // namespace FlashNaming
