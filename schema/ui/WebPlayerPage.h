#pragma once

#include <QWebEnginePage>

// The web player's page: its console goes to the client log instead of stderr (errors at
// the standard level, the rest at the debug level).
class WebPlayerPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override;
};
