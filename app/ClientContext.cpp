/*
 * Builds the client's shared state and wires it together in the constructor: texts, group and
 * station lists, schema display, live signals, controls and server time are linked to each other
 * and to the message dispatcher. The named steps of the link-loss reset are registered here as
 * callbacks. Message handlers are keyed by one letter: 'C' goes to the controls as a W handler and
 * 'O' to the server time.
 */
#include "app/ClientContext.h"

ClientContext::ClientContext(QObject *parent) : QObject(parent)
{
    texts.setLog(&log);
    // The first entry of the group and station lists is named by text 8 ("All").
    const auto allText = [this] { return texts.text(8); };
    // The lambda reads text 8 again on each call rather than capturing the current string.
    thegroup.setAllTextSource(allText);
    thestation.setAllTextSource(allText);

    // Subsystem wiring that needs nothing but the context.
    thegroup.registerWith(dispatcher);
    thestation.registerWith(dispatcher);
    // Linear search of the current group list: returns the position of the first entry with that
    // id, or -1 when no entry has it.
    groupIndexOf = [this](int groupId) {
        const QList<NameEntry> &entries = thegroup.entries();
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].id == groupId)
                return i;
        return -1;
    };
    linkLoss.add(LinkLossStep::UnloadDigital, QStringLiteral("signal lists"), [this] { signalLists.unload(); });
    linkLoss.add(LinkLossStep::GroupList, QStringLiteral("group list"), [this] { thegroup.clear(); });

    // Schema display: its messages, its parts of the link-loss reset, and the activation
    // of the current level once all signal data is there.
    schema.sendThrough([this](const QByteArray &message) { sendPackage(message); });
    schema.registerHandlers(dispatcher);
    linkLoss.add(LinkLossStep::UnloadBindings, QStringLiteral("element bindings"), [this] { schema.unloadBindings(); });
    linkLoss.add(LinkLossStep::SchemaList, QStringLiteral("schema list"), [this] { schema.schemas.clearList(); });
    linkLoss.add(LinkLossStep::CurrentSchema, QStringLiteral("current schema"),
                 [this] { schema.schemas.resetCurrentSchemaName(); });
    linkLoss.add(LinkLossStep::SystemStatus, QStringLiteral("system status"), [this] { schema.status.clearStatus(); });
    connect(&signalLists, &SignalLists::dataReadyReached, &schema, &SchemaDisplay::dataReady);

    // The live signals reach bindings, sender, version, settings, stations, config and time
    // formats only through these pointers into this context.
    SignalWiring &w = liveSignals.wiring;
    w.bindings = &schema.levels;
    w.sender = &m_contextSender;
    w.version = &version;
    w.settings = &operatorSettings;
    w.stations = &thestation;
    w.config = &config;
    w.timeFormats = &timeFormats;
    liveSignals.attach(signalLists);
    liveSignals.registerHandlers(dispatcher);
    signalLists.attach(controls);
    dispatcher.registerWHandler('C', [this](MessageReader &r) { controls.handleMessage(r); });
    schema.setSignalPort(&liveSignals);

    serverTime.setSender(&m_contextSender);
    dispatcher.registerHandler('O', [this](MessageReader &r) { serverTime.handleMessage(r); });
    liveSignals.setObjectHistoryPort(&events);

    // The context's log becomes the process-wide instance only when none is installed yet.
    if (!ClientLog::instance())
        ClientLog::setInstance(&log);
}

ClientContext::~ClientContext()
{
    // Clears the global instance only if it is still this context's log, so another installed log
    // stays in place.
    if (ClientLog::instance() == &log)
        ClientLog::setInstance(nullptr);
}
