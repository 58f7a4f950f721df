#pragma once

#include <QByteArray>

// An observer of every frame the link receives and sends (the packet window). The link
// calls it only while one is installed (ClientContext::frameTap), so without a window
// a frame costs one pointer test. Payloads are as on the wire: version prefix
// included, frame bytes (start, length, end) left off.
class FrameTap
{
public:
    virtual ~FrameTap() = default;
    virtual void frameReceived(const char *payload, int length) = 0;
    virtual void frameSent(const QByteArray &payload) = 0;
};
