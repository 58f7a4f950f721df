#pragma once

#include "link/PackageSender.h"

#include <QList>

namespace querytest {

// Keeps every message sent, in order.
struct Sent : PackageSender
{
    void sendPackage(const QByteArray &message) override { messages.append(message); }
    QList<QByteArray> messages;
};

} // namespace querytest
