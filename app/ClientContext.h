#pragma once

#include "app/ClientLog.h"
#include "app/ReadConfUnit.h"
#include "app/language.h"
#include "signals/GroupUnit.h"
#include "signals/TGeneralSignalUnit.h"
#include "signals/vantatime.h"

#include <QObject>

// Process-wide state of one client: configuration, log, and (as the subsystems grow)
// the protocol version state, the operator session, the signal lists, the bindings,
// events, alarms and tables. main() creates exactly one and hands it by reference to
// whoever needs it; a test builds a fresh client with one line.
class ClientContext : public QObject
{
    Q_OBJECT
public:
    explicit ClientContext(QObject *parent = nullptr);
    ~ClientContext() override;

    Configuration config;
    ClientLog log;
    TextTable texts;

    // Time text formats; rebuilt from `config` when the configuration has been read
    // (TimeFormats::fromConfiguration).
    TimeFormats timeFormats;

    // Signal lists: the four kinds attach their lists here; dataReady and the loading
    // indicator follow them. Link-loss reset: signalLists.unload(), thegroup.clear().
    SignalLists signalLists{&log};
    groupClass thegroup{'G'};
    groupClass thestation{'T'};

    void logLine(int level, const QString &text) { log.log(level, text); }
};
