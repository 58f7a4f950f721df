/*
 * Binds the link's message types to handlers on the context's dispatcher. The lambdas hold ctx and
 * session by reference, so both must outlive the registration, which unregisterLinkHandlers ends
 * by storing empty handlers.
 */
#include "link/LinkHandlers.h"

#include "app/ClientContext.h"
#include "link/OperatorSession.h"
#include "link/ProtocolExchange.h"

void registerLinkHandlers(ClientContext &ctx, OperatorSession &session, std::function<void()> closeRequest)
{
    Dispatcher &d = ctx.dispatcher;
    d.registerHandler('q', [&ctx](MessageReader &r) { ProtocolExchange::handleServerInfo(r, ctx.version, ctx.log); });
    d.registerWHandler(char(0x0B), [&ctx](MessageReader &r) { ProtocolExchange::handleQueryFilterLists(r, ctx.queryFilters); });
    d.registerHandler('L', [&session](MessageReader &r) { session.handleLoginReply(r); });
    d.registerHandler('C', [&session](MessageReader &r) { session.handleOperatorSettings(r); });
    d.registerHandler('/', [&ctx, closeRequest = std::move(closeRequest)](MessageReader &) {
        ctx.log.log(1, QStringLiteral("PROT_CLOSECONNECTION"));
        // With an empty closeRequest the close line is still logged, but nothing is closed.
        if (closeRequest)
            closeRequest();
    });
}

void unregisterLinkHandlers(ClientContext &ctx)
{
    Dispatcher &d = ctx.dispatcher;
    // Overwrites the same four type slots and the 'W' family slot that registration filled.
    for (char type : {'q', 'L', 'C', '/'})
        d.registerHandler(type, {});
    d.registerWHandler(char(0x0B), {});
}
