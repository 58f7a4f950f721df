#pragma once

#include <QString>

// What the schema display asks of the signal model (analog and digital signals,
// controls). The signal code implements it; until it is attached the schema display
// only logs these requests.
class FlashSignalPort
{
public:
    virtual ~FlashSignalPort() = default;

    // A movie element bound to this signal number was clicked ("setcontrol",
    // "SetAnalog"): open the analog dialogs of the signal, request control of the first
    // digital signal with the number (or open its digital-only dialog).
    virtual void openSignal(int signalNumber) = 0;

    // "sendINFk": put information k (0 station and name, 1 station, 2 name, 3 unit,
    // 4/5 low/high scale) about the signal into the movie variable, asking the server
    // when it is not at hand.
    virtual void sendInfo(int signalNumber, int k, const QString &variablePath) = 0;

    // A new element was bound to a signal that is already subscribed: every analog and
    // digital signal with this number re-sends its variables at once.
    virtual void resendSignal(int signalNumber) = 0;
    // The same for a new movie element: a schema binds up to a hundred thousand in one
    // command, and the signal may re-send from the next turn of the event loop on.
    virtual void resendSignalSoon(int signalNumber) { resendSignal(signalNumber); }

    // A movie level was (re)loaded: every digital and analog signal re-sends its
    // variables (analog with the unit once).
    virtual void refreshAll() = 0;
};
