#pragma once

#include <QByteArray>

// The one way to send a message to the server. The link adds the version prefix and
// the frame; handlers and windows only build the message bytes.
class PackageSender
{
public:
    virtual ~PackageSender() = default;
    virtual void sendPackage(const QByteArray &message) = 0;
};
