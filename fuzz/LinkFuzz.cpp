// Arbitrary byte streams from the server through the frame reader and the dispatcher,
// with the link's handlers (login replies, operator settings, server information, query
// filter lists, close request) and the server message handler registered. A fresh
// client per input.
//
// Input: byte 0 chooses the set-up (bit 0: automatic login; bits 1-7: read size, 0 for
// the whole stream in one read); the rest is what the server sends.
#include "app/ClientContext.h"
#include "app/ServerMessages.h"
#include "link/FrameReader.h"
#include "link/LinkHandlers.h"
#include "link/OperatorSession.h"
#include "link/SessionView.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct CheckingSender : PackageSender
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    ClientContext ctx;
    ctx.log.setLevel(-1);   // nothing is written
    ctx.config.AutoLogin = data[0] & 1;
    ctx.config.DefaultSchema = (data[0] & 2) ? QString() : QStringLiteral("map");
    const size_t chunk = data[0] >> 1;

    CheckingSender sender;
    NullSessionView view;
    CountingMessages messages;
    OperatorSession session(ctx, sender, view);
    int closeRequests = 0;
    registerLinkHandlers(ctx, session, [&] { ++closeRequests; });
    registerServerMessageHandler(ctx.dispatcher, messages);
    ctx.dispatcher.registerWHandler('A', [](MessageReader &r) {
        r.readByte();
        r.readUWord();
    });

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
    return 0;
}
