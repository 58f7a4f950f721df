#include "schema/ui/WebPlayerPage.h"

#include "app/ClientLog.h"

void WebPlayerPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                             int line, const QString &source)
{
    const bool error = level == ErrorMessageLevel;
    klog(error ? ClientLog::Standard : ClientLog::Debug,
         QStringLiteral("WebPlayer: js: %1 (%2:%3)").arg(message, source.section('/', -1)).arg(line));
}
