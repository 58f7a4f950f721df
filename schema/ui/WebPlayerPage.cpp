/*
 * Sends the player page's console to the client log as one folded line per message, and emits
 * engineFailed when a message shows the engine panicked or trapped.
 */
#include "schema/ui/WebPlayerPage.h"

#include "app/ClientLog.h"

#include <QRegularExpression>

QString WebPlayerPage::foldedLine(const QString &message)
{
    QStringList parts;
    // Splits on runs of CR/LF and drops blank lines, so "a\n\n  b  c" gives the parts "a" and "b
    // c", joined as "a | b c".
    for (const QString &line : message.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        const QString t = line.simplified();
        if (!t.isEmpty())
            parts << t;
    }
    return parts.join(QStringLiteral(" | "));
}

bool WebPlayerPage::reportsEngineFailure(const QString &message)
{
    return message.contains(QLatin1String("panicked at")) || message.contains(QLatin1String("RuntimeError: unreachable"));
}

void WebPlayerPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                             int line, const QString &source)
{
    const bool error = level == ErrorMessageLevel;
    klog(error ? ClientLog::Standard : ClientLog::Debug,
         QStringLiteral("WebPlayer: js: %1 (%2:%3)").arg(foldedLine(message), source.section('/', -1)).arg(line));
    if (reportsEngineFailure(message))
        emit engineFailed(message.section(QLatin1Char('\n'), 0, 0).simplified());
}
