// The query family (analog and digital query rows and query times, 'W','A' / 'W','D'
// 'l' and 'b', whose layouts follow the protocol version and the server's version
// number) and the filter lists ('W',0x0B) through the dispatcher into the open query
// results of a client with a plant loaded, with versions changed and queries opened
// between the messages. No input may crash; every result's model holds exactly the
// rows its caption counts and every cell can be drawn. Each input starts with one open
// analog query (inputs are runs of messages, see FuzzClient.h).
#include "fuzz/support/ClientReset.h"
#include "fuzz/support/FuzzClient.h"
#include "link/ProtocolExchange.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ClientContext &ctx = fuzzclient::newClient([](ClientContext &c) {
        c.dispatcher.registerWHandler(char(0x0B), [&c](MessageReader &r) {
            ProtocolExchange::handleQueryFilterLists(r, c.queryFilters);
        });
    });
    static const std::vector<QByteArray> prefixes{QByteArray("WAl"), QByteArray("WDl"), QByteArray("WAb"),
                                                  QByteArray("WDb"), QByteArray("W\x0B", 2)};
    static const qint32 serverVersions[] = {0, 5280000, 5280010, 5280012};

    QueryCenter &queries = ctx.queries;
    queries.sendQuery(fuzzclient::queryOverAll(QueryKind::Analog));
    fuzzclient::feed(ctx, prefixes, data, size, [&](uint8_t selector, const QByteArray &body) {
        const int a = body.isEmpty() ? 0 : uint8_t(body[0]);
        if (selector == 0xF0) {
            ctx.version.ProtVersionToUse = a % 5;
            ctx.version.serverVersionNumber = serverVersions[(a >> 3) % 4];
        } else if (selector == 0xF1) {
            queries.sendQuery(fuzzclient::queryOverAll(a & 1 ? QueryKind::Digital : QueryKind::Analog));
        } else if (selector == 0xF2) {
            queries.resetQueries();
        }
    });

    for (const auto &r : queries.results()) {
        QueryResultModel &model = r->model();
        model.flush();
        if (model.rowCount() != r->rowCount() || model.receivedCount() != r->rowCount())
            std::abort();
        for (int row = 0; row < model.rowCount(); ++row)
            for (int col = 0; col < model.columnCount(); ++col)
                (void)model.index(row, col).data().toString();
    }

    fuzzclient::resetQueries(ctx);
    return 0;
}
