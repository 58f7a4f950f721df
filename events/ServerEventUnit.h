#pragma once

#include "events/LinkedListEvent.h"
#include "events/MTimer.h"
#include "events/ServerEventFrames.h"
#include "signals/SignalPorts.h"

#include <QObject>

class ClientContext;
class MessageReader;

// The events subsystem of one client: the three views (current events, history,
// object history), the quick list of the main window, and the 'E' message family.
// Created by the client context; the windows attach to its views and signals.
//
// Received messages are parsed whole before anything changes: a truncated or
// malformed 'E' message raises MalformedMessage, which the dispatcher logs and drops.
class ServerEventUnit : public QObject, public ObjectHistoryPort
{
    Q_OBJECT
public:
    explicit ServerEventUnit(ClientContext &ctx, QObject *parent = nullptr);
    ~ServerEventUnit() override;

    ServerEventFrame current;
    ServerHistoryFrame history;
    ServerObjectFrame object;
    QuickEventList quickEventList;

    // The lists' order from the configuration (EventsSortedByID), while they are empty.
    void applyConfiguration();

    // The 'E' message, positioned after the type byte.
    void handleMessage(MessageReader &reader);

    // The quick list := copies of the first ten current events.
    void rebuildQuickList();
    // The strip's acknowledge button: 'E','v' for that strip record (whatever its
    // acknowledgement time).
    void acknowledgeQuick(int row);
    ServerEventFrame *frame(char mode);

    // ObjectHistoryPort: the control and analog dialogs' object history buttons.
    void showObjectHistory(qint32 objectId, const QString &name) override;

signals:
    // A current event arrived: the event button flashes.
    void currentEventArrived();
    // The event button stops flashing (subscribed, or the list became empty).
    void flashingStopped();
    // The quick list changed; immediate when the strip should update at once, otherwise
    // its one-second timer does.
    void quickListChanged(bool immediate);
    // After every 'E' message: refresh the captions (immediate at most every 500 ms).
    void captionRefreshRequested(bool immediate);
    // 'E','r','E': the strip empties.
    void quickListCleared();

private:
    void receiveRecord(MessageReader &reader);
    void receiveAcknowledged(MessageReader &reader);

    ClientContext &m_ctx;
    MTimer m_quickThrottle;
    MTimer m_captionThrottle;
};
