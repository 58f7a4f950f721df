// The simulator's input path: any bytes from a client, before and after a login, go
// through frame parsing, prefix handling and every built-in handler without a crash.
#include "fuzz/support/FuzzClient.h"
#include "sim/SimEvents.h"
#include "sim/SimServer.h"
#include "sim/SimServerLog.h"

#include <cstddef>
#include <cstdint>

namespace {
SimServer &server()
{
    static SimServer *s = [] {
        fuzzclient::ensureApplication();
        SimPlant plant = SimPlant::demo();
        // Plain passwords keep the login cheap for thousands of runs.
        for (SimUser &u : plant.users) {
            u.passwordHash.clear();
            u.password = u.name;
        }
        auto *srv = new SimServer(plant);
        srv->log().setLevel(SimLog::Error - 1);
        srv->setRecordLimit(0);
        // The server's log keeps one line: every input adds and drops its lines within
        // the input, so that the memory held stays the same from input to input (a log
        // that grows input by input makes libFuzzer run a leak scan after nearly every
        // input and then switch leak detection off).
        srv->serverLog().setCapacity(1);
        // The stored events are made again after every input (see below): the plant's
        // own listed events only, without days of generated history to sort each time.
        srv->events().setHistoryDays(0);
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
    // The server keeps every event it raised (log-ins and log-outs here): back to the
    // stored events it started with, so that memory stays flat from input to input.
    s.events().reset();
    return 0;
}
