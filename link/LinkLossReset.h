#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class ClientLog;

// The steps of the reset that follows a lost connection, in the order they run. Each
// subsystem registers its part under its step; within a step hooks run in the order
// they were registered. "Applet data unload" is logged after the data-ready flags are
// cleared and before the signal data is unloaded.
enum class LinkLossStep : int {
    DataReadyFlags = 0,  // movie bridge: the five data-ready flags
    UnloadDigital,       // digital signals
    UnloadAnalog,        // analog signals
    UnloadControls,      // controls
    UnloadOutputs,       // analog outputs
    UnloadBindings,      // element bindings
    UnloadQueryData,     // the query window's data
    UnloadEventHistory,  // history views of the event lists
    UnloadAlarms,        // the alarm list
    GroupList,           // group list cleared; event and alarm views marked for a full reload
    SchemaList,          // schema list emptied, schema selection window hidden
    Rights,              // operator settings back to their defaults
    CurrentSchema,       // current schema name back to DefaultSchema
    Timers,              // KeepAliveTimer off, SocketStartTimer on
    LoginState,          // next login exchange is a user login
    Sound,               // looping connection-lost sound
    SystemStatus,        // after the reset proper: the system-status list cleared
};

class LinkLossReset
{
public:
    using Hook = std::function<void()>;

    explicit LinkLossReset(ClientLog &log) : m_log(log) {}

    // Returns an id for remove(); an owner that goes away before the context removes
    // its hooks.
    int add(LinkLossStep step, const QString &name, Hook hook);
    void remove(int id);

    // Runs every hook in step order. A hook that raises is logged as
    // "EXCEPT #LL<step> <name>: <error>" and the reset goes on with the next one.
    void run() { runThrough(LinkLossStep::SystemStatus); }
    // Only the data unload (steps DataReadyFlags to UnloadAlarms, with the "Applet data
    // unload" line): what loading another schema does before it asks for its data.
    void runDataUnload() { runThrough(LinkLossStep::UnloadAlarms); }

    // "step:name" of every hook in run order (diagnostics and tests).
    QStringList hookNames() const;

private:
    void runThrough(LinkLossStep last);

    struct Entry
    {
        int id;
        LinkLossStep step;
        QString name;
        Hook hook;
    };
    ClientLog &m_log;
    std::vector<Entry> m_entries;   // sorted by step, then registration
    int m_nextId = 1;
};
