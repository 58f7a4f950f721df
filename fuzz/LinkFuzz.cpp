// Arbitrary byte streams from the server through the frame reader and the dispatcher,
// with the link's handlers (login replies, operator settings, server information, query
// filter lists, close request) and the server message handler registered (see
// fuzz/support/LinkInput.h). One client for all inputs, brought back to a new client's
// state after each (fuzz/support/ClientReset.h; tests/reliability checks that the reset
// client equals a new one).
#include "fuzz/support/ClientReset.h"
#include "fuzz/support/LinkInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ClientContext &ctx = [] () -> ClientContext & {
        fuzzclient::ensureApplication();
        auto *c = new ClientContext;
        fuzzclient::prepareLinkClient(*c);
        return *c;
    }();
    static const Configuration startConfig = ctx.config;

    fuzzclient::runLinkInput(ctx, data, size);
    fuzzclient::resetWholeClient(ctx, startConfig);
    return 0;
}
