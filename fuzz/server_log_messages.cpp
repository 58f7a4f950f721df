// The server log family ('2': lines, clear, end of transfer) and the server time reply
// that asks for a log range ('O','g') through the dispatcher into the server log of a
// client: no input may crash and the model holds exactly the lines received since the
// last clear. Each input starts with an empty log (inputs are runs of messages, see
// FuzzClient.h).
#include "fuzz/support/ClientReset.h"
#include "fuzz/support/FuzzClient.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ClientContext &ctx = fuzzclient::newClient();
    static const std::vector<QByteArray> prefixes{QByteArray("2"), QByteArray("O")};

    ServerLogModel &model = ctx.serverLog.model();
    int expected = 0;
    // Counts what the model must hold: a line per 'h' and 'z' message that parsed, none
    // after an 'r'. Parsing is the model's own; the count comes from the records.
    for (const fuzzclient::Record &r : fuzzclient::splitRecords(data, size)) {
        if (r.selector >= 0xF0 || r.selector % prefixes.size() != 0 || r.body.isEmpty())
            continue;
        const char sub = r.body[0];
        if (sub == 'r') {
            expected = 0;
        } else if (sub == 'z') {
            ++expected;
        } else if (sub == 'h' && r.body.size() >= 3) {
            const int length = uint8_t(r.body[1]) | (uint8_t(r.body[2]) << 8);
            expected += r.body.size() - 3 >= length ? 1 : 0;
        }
    }
    fuzzclient::feed(ctx, prefixes, data, size);
    model.flush();
    if (model.lineCount() != expected || model.rowCount() != expected)
        std::abort();
    for (int i = 0; i < model.rowCount(); ++i)
        (void)model.index(i, 0).data().toString();
    fuzzclient::resetServerLog(ctx);
    return 0;
}
