#pragma once

#include <QString>

class Dispatcher;

// Shows a text to the operator in a message window: the server's 'M' messages and the
// client's own notices. Implemented by MessageWindows (app/ui/MessageDialog.h).
class MessageView
{
public:
    virtual ~MessageView() = default;
    // beep: play the message beep first.
    virtual void showMessage(const QString &text, bool beep) = 0;
};

// Registers the handler of 'M': string text, word (not used), word beep (non-zero: beep).
void registerServerMessageHandler(Dispatcher &dispatcher, MessageView &view);
