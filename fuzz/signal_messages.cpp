// Analog, digital and analog output messages ('W','A', 'W','D', 'W','+') through the
// dispatcher into live signal lists with bound movie elements: no input may crash, and
// after every message each signal stands at its own index and every written display
// code is a number. Bindings come and go between the messages.
#include "app/ClientLog.h"
#include "link/Dispatcher.h"
#include "schema/FlashLevelsUnit.h"
#include "fuzz/support/StubPlayer.h"
#include "signals/LiveSignals.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

class CheckingPlayer : public fuzzclient::StubPlayer
{
public:
    void setVariable(const QString &path, const QString &value) override
    {
        if (path.endsWith(QLatin1String(".set.s3xx"))) {
            bool ok = false;
            value.toInt(&ok);
            if (!ok)
                std::abort();
        }
    }
};

template<class List> void checkIndexes(const List &list)
{
    int i = 0;
    for (const auto &s : list)
        if (s->index != i++)
            std::abort();
}

} // namespace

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
    static FlashLevels levels(log);
    static CheckingPlayer player;
    static LiveSignals live(log);
    static bool wired = [] {
        live.analogtrendTimer.stop();
        live.wiring.bindings = &levels;
        live.wiring.player = &player;
        live.wiring.version = &version;
        live.registerHandlers(dispatcher);
        for (int n = -1; n < 8; ++n) {
            levels.bind(QStringLiteral("e%1").arg(n), true, n, BindingEntry::MovieElement, 0);
            levels.bind(QStringLiteral("t%1.set.00xx").arg(n), true, n, BindingEntry::ServerElement, 3);
        }
        levels.forEachEntry(3, [](BindingEntry &e) { e.unitInValue = true; });
        return true;
    }();
    (void)wired;

    // A record starting with byte 1 binds (odd second byte) or unbinds movie element
    // "x<second byte>" for signal (third byte mod 10) - 1: value updates must follow
    // the binding list as it changes between them.
    if (size >= 3 && data[0] == 1) {
        levels.bind(QStringLiteral("x%1").arg(data[1]), (data[1] & 1) != 0, int(data[2] % 10) - 1,
                    BindingEntry::MovieElement, 0);
        return 0;
    }

    // Loading counts are kept small so that a run of inputs stays quick.
    std::vector<char> message(reinterpret_cast<const char *>(data), reinterpret_cast<const char *>(data) + size);
    if (message.size() >= 5 && message[0] == 'W' && message[2] == 'n')
        message[4] = 0;
    version.ProtVersionToUse = message.size() % 3 == 0 ? 2 : 0;
    version.serverVersionNumber = message.size() % 2 == 0 ? 5280012 : 0;

    dispatcher.dispatchMessage(message.data(), int(message.size()));
    live.analog.trendTick();
    checkIndexes(live.analog);
    checkIndexes(live.digital);
    checkIndexes(live.outputs);
    return 0;
}
