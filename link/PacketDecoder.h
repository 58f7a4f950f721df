#pragma once

#include <QByteArray>
#include <QString>

class ClientLog;

// Names and decodes message payloads for the packet window: the message family
// ("W A", "L", "2") with a short name, and the fields where the layout is known, as
// "name=value" pairs. Passwords never appear: the password fields of login and logout
// show as "****", and every text goes through the client log's scrubber (its
// registered secrets). A payload too short for its layout shows the fields read so far
// and "(truncated)".
namespace PacketDecoder {

struct Decoded
{
    int version = -1;       // version prefix, -1 for none
    QString family;         // "W A", "L", "z"
    QString familyName;     // "analog signals"
    QString typeBytes;      // type bytes shown ("W A a", "L L")
    QString fields;         // decoded fields, or the bytes as text when unknown
};

// The family key of a payload (prefix skipped): "W" + ' ' + second byte for 'W'
// messages, else the first byte. Bytes outside 33..126 are shown as [n].
QString familyOf(const QByteArray &payload);
QString familyName(const QString &family);

Decoded decode(const QByteArray &payload, bool outgoing, const ClientLog *scrubber = nullptr);

// Bytes as text: 32..126 as characters, others as [n] (at most maxBytes bytes, then "...").
QString bytesText(const QByteArray &bytes, int maxBytes = 200);

} // namespace PacketDecoder
