#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the termination requests of the system (SIGTERM, SIGINT, SIGHUP on Unix) into a
// Qt signal on the UI thread, so that the client ends as if its window were closed:
// the operator is logged out and the standalone package folder is cleaned up. One
// instance per process; elsewhere it never fires.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};
