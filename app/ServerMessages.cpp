/*
 * Routes each 'M' message to the view as text, then one skipped word, then a word whose non-zero
 * value means beep.
 */
#include "app/ServerMessages.h"

#include "link/Dispatcher.h"

void registerServerMessageHandler(Dispatcher &dispatcher, MessageView &view)
{
    dispatcher.registerHandler('M', [&view](MessageReader &r) {
        const QString text = r.readString();
        r.readUWord();
        const bool beep = r.readUWord() != 0;
        view.showMessage(text, beep);
    });
}
