#pragma once

#include <QString>

// The demo operator's password in the demo plant and the standalone package's
// client.ini. It occurs nowhere else, so the log's secret scrubbing never touches a
// path or a name.
inline constexpr const char kDemoPassword[] = "Tq48-ohm-Vx";

// The demo plant's passwords: the demo operator's above, every other user's is the
// user name.
inline QString demoPasswordOf(const QString &user)
{
    return user.compare(QLatin1String("demo"), Qt::CaseInsensitive) == 0 ? QString::fromLatin1(kDemoPassword) : user;
}
