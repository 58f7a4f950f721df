#include "signals/TControlUnit.h"

#include "app/ClientLog.h"
#include "link/FieldCodec.h"
#include "signals/TIdUnit.h"

ControlList::ControlList(ClientLog &log)
    : SignalList<Control>(SignalKind::Control, QStringLiteral("TControlUnit: add ")), m_log(log)
{
}

void ControlList::handleMessage(MessageReader &r)
{
    try {
        switch (r.readChar()) {
        case 'n':
            startLoading(r.readUWord());
            return;
        case 'g': {
            const int index = r.readUWord();
            const qint16 digitalIndex = r.readWord();
            TId id = readId(r);
            const qint32 objectNumber = r.readInt();
            const quint16 normalState = quint16(r.readInt() & 0xFFFF);
            define(index, [&](Control &c) {
                c.id = std::move(id);
                c.digitalIndex = digitalIndex;
                c.objectNumber = objectNumber;
                c.normalState = normalState;
            });
            return;
        }
        default:
            return;
        }
    } catch (const std::exception &e) {
        m_log.log(0, QStringLiteral("EXCEPT #1004 ") + QString::fromUtf8(e.what()));
    }
}
