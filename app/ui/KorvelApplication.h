#pragma once

#include <QApplication>

class ClientLog;

// The client's application object. Every event of the UI thread (socket notifications,
// timers, player notifications, window events, queued calls) is delivered through
// notify(); an exception that no one caught on its way up ends here: it is logged
// (call stack and "<class name>: <message>", see logCurrentException) and the program
// carries on with the next event. No dialog is shown.
class KorvelApplication : public QApplication
{
    Q_OBJECT
public:
    KorvelApplication(int &argc, char **argv);

    // The log that receives uncaught exceptions; without one, the process-wide log.
    void setLog(ClientLog *log) { m_log = log; }

    bool notify(QObject *receiver, QEvent *event) override;

    // Uncaught exceptions logged so far.
    quint64 uncaughtExceptions() const { return m_uncaught; }

private:
    ClientLog *m_log = nullptr;
    quint64 m_uncaught = 0;
};
