// Group and station list messages ('W','G' and 'W','T') through the dispatcher: no input
// may crash, and a list that holds entries always starts with the "All" entry. Each
// input is one message and starts from empty lists (the link target's streams carry
// runs of them, such as a station's signals and then their end).
#include "app/ClientLog.h"
#include "fuzz/support/ClientReset.h"
#include "link/Dispatcher.h"
#include "signals/GroupUnit.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ClientLog log = [] {
        ClientLog l;
        l.setPath(QStringLiteral("/dev/null"));
        l.setLevel(-1);
        return l;
    }();
    static ProtocolVersion version;
    static Dispatcher dispatcher(version, log);
    static groupClass groups('G');
    static groupClass stations('T');
    static bool registered = [] {
        groups.registerWith(dispatcher);
        stations.registerWith(dispatcher);
        return true;
    }();
    (void)registered;

    dispatcher.dispatchMessage(reinterpret_cast<const char *>(data), int(size));
    for (const groupClass *g : {&groups, &stations}) {
        if (g->count() > 0 && (g->idAt(0) != -1 || g->nameAt(0) != QStringLiteral("All")))
            std::abort();
    }
    // Station signals would otherwise pile up from input to input.
    fuzzclient::resetNameLists(groups, stations);
    return 0;
}
