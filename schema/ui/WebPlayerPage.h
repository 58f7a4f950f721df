#pragma once

#include <QWebEnginePage>

// The web player's page: its console goes to the client log instead of stderr, one
// line per message (a message's own line breaks are folded), errors at the standard
// level and the rest at the debug level. A message that shows the player's engine has
// failed (a panic, or the "unreachable" trap that follows it) is reported.
class WebPlayerPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;

    // The message folded into one line: line breaks become " | ", runs of blanks one.
    static QString foldedLine(const QString &message);
    // Whether a console message reports a failed engine.
    static bool reportsEngineFailure(const QString &message);

signals:
    void engineFailed(const QString &firstLine);

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override;
};
