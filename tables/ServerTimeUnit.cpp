/*
 * Routes server-time replies to per-requester callbacks. request sends the 'O','e' message.
 * handleMessage reads a 'g' reply and calls the receiver stored for its trailing requester byte.
 */
#include "tables/ServerTimeUnit.h"

#include "app/ClientLog.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"

void ServerTimeUnit::setReceiver(char requester, Receiver receiver)
{
    // Casting to uint8_t maps every char, negative ones included, into 0..255.
    m_receivers[uint8_t(requester)] = std::move(receiver);
}

QByteArray ServerTimeUnit::requestMessage(char requester)
{
    return QByteArray("Oe", 2) + requester;
}

void ServerTimeUnit::request(char requester)
{
    // Without a sender the request is not sent.
    if (m_sender)
        m_sender->sendPackage(requestMessage(requester));
}

void ServerTimeUnit::handleMessage(MessageReader &reader)
{
    // Any other sub-type is ignored before anything is read.
    if (reader.readChar() != 'g')
        return;
    // Parse the whole reply before anyone sees it.
    const vantatime time = readTime(reader);
    const char requester = reader.readChar();
    const Receiver &receiver = m_receivers[uint8_t(requester)];
    if (receiver)
        receiver(time);
    else
        m_log.log(2, QStringLiteral("Server time for unknown requester %1 ignored").arg(int(uint8_t(requester))));
}
