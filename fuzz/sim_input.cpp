// The simulator's input path: any bytes from a client, before and after a login, go
// through frame parsing, prefix handling and every built-in handler without a crash.
#include "sim/SimServer.h"

#include <cstddef>
#include <cstdint>

namespace {
SimServer &server()
{
    static SimServer *s = [] {
        SimPlant plant = SimPlant::demo();
        // Plain passwords keep the login cheap for thousands of runs.
        for (SimUser &u : plant.users) {
            u.passwordHash.clear();
            u.password = u.name;
        }
        auto *srv = new SimServer(plant);
        srv->log().setLevel(SimLog::Error - 1);
        srv->setRecordLimit(0);
        return srv;
    }();
    return *s;
}

QByteArray frame(const QByteArray &payload)
{
    return QByteArray(1, '\0') + char(payload.size() & 0xFF) + char(payload.size() >> 8) + payload + char(0xFF);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SimServer &s = server();
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    // As a stranger.
    int id = s.addVirtualClient();
    s.feed(id, input);
    s.closeClient(id);
    // Logged in.
    id = s.addVirtualClient();
    s.feed(id, frame(QByteArray("LL\x00\x04\x00" "demo\x0b\x00" "Tq48-ohm-Vx", 22)));
    s.feed(id, input);
    s.takeOutput(id);
    s.closeClient(id);
    return 0;
}
