#pragma once

// One input of the link target: an arbitrary byte stream from the server through the
// frame reader and the dispatcher, with the link's handlers (login replies, operator
// settings, server information, query filter lists, close request) and the server
// message handler registered, then a lost connection and a new one. The checks abort.
//
// Input: byte 0 chooses the set-up (bit 0: automatic login; bit 1: no default schema;
// bits 1-7: read size, 0 for the whole stream in one read); the rest is what the server
// sends.

#include "app/ClientContext.h"
#include "app/ServerMessages.h"
#include "link/FrameReader.h"
#include "link/LinkHandlers.h"
#include "link/OperatorSession.h"
#include "link/SessionView.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzzclient {

struct LinkCheckingSender : PackageSender
{
    void sendPackage(const QByteArray &message) override
    {
        if (message.isEmpty())
            std::abort();
        ++sent;
    }
    int sent = 0;
};

struct CountingMessages : MessageView
{
    void showMessage(const QString &, bool) override { ++shown; }
    int shown = 0;
};

// The client as the link target starts it: nothing loaded, nothing written to the log.
inline void prepareLinkClient(ClientContext &ctx)
{
    ctx.log.setLevel(-1);
    // Analog value messages are read and dropped: the stream carries no plant.
    ctx.dispatcher.registerWHandler('A', [](MessageReader &r) {
        r.readByte();
        r.readUWord();
    });
}

inline void runLinkInput(ClientContext &ctx, const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    ctx.config.AutoLogin = data[0] & 1;
    ctx.config.DefaultSchema = (data[0] & 2) ? QString() : QStringLiteral("map");
    const size_t chunk = data[0] >> 1;

    LinkCheckingSender sender;
    NullSessionView view;
    CountingMessages messages;
    OperatorSession session(ctx, sender, view);
    int closeRequests = 0;
    registerLinkHandlers(ctx, session, [&] { ++closeRequests; });
    registerServerMessageHandler(ctx.dispatcher, messages);

    FrameReader reader([&](const char *payload, int length) { ctx.dispatcher.dispatchMessage(payload, length); });
    session.connectionEstablished();

    const char *stream = reinterpret_cast<const char *>(data + 1);
    const size_t total = size - 1;
    const size_t step = chunk == 0 ? total : chunk;
    for (size_t pos = 0; pos < total; pos += step)
        reader.feed(stream + pos, qsizetype(std::min(step, total - pos)));

    if (ctx.version.ProtVersionToUse < 0 || ctx.version.ProtVersionToUse > ProtocolVersion::ClientProtMaxVersion)
        std::abort();
    if (reader.expectedLength() < 0 || reader.receivedCount() > reader.expectedLength())
        std::abort();

    // A lost connection afterwards, and a new one.
    ctx.linkLoss.run();
    if (!ctx.session.userLoginMode || ctx.operatorSettings.controlAllowed)
        std::abort();
    session.connectionEstablished();

    // The handlers refer to this input's session and views: gone with them (a new
    // client has neither).
    unregisterLinkHandlers(ctx);
    ctx.dispatcher.registerHandler('M', {});
}

} // namespace fuzzclient
