/*
 * Routes every event through QApplication::notify, catching any escaping exception, counting it
 * and logging it.
 */
#include "app/ui/KorvelApplication.h"

#include "app/ClientLog.h"
#include "app/KorvelError.h"

KorvelApplication::KorvelApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool KorvelApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ++m_uncaught;
        if (ClientLog *log = m_log ? m_log : ClientLog::instance())
            logCurrentException(*log);
        // The event counts as unhandled.
        return false;
    }
}
