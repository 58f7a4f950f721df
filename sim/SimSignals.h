#pragma once

#include "sim/SimModel.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <map>

class MessageReader;
class SimServer;
struct SimSession;
struct SimMessage;

// What one client has loaded and asked for: the four signal lists of its current schema
// (plant positions in the client's index order), its subscriptions and its share of the
// value updates.
struct SimClientView
{
    bool loaded = false;            // a schema's data has been sent
    qint32 schemaId = -1;
    QString schemaFile;
    QList<int> analogs, digitals, controls, outputs;   // client index -> plant position
    QHash<int, int> analogIndex, digitalIndex, controlIndex, outputIndex;   // plant position -> client index
    QSet<qint32> subscribed;        // signal numbers asked for with 'W','S','h'
    QSet<qint32> announced;         // signals of the elements the server announced for the schema
    int batches = 0;                // 'W','S','z' received
    quint64 updatesSent = 0;        // value updates of the rotation
    quint64 updatesSkipped = 0;     // rotation updates left out while the client was behind

    bool wants(qint32 number) const { return subscribed.contains(number) || announced.contains(number); }

    // Rotation of the subscribed analog signals (client indexes).
    QList<int> rotation;
    bool rotationDirty = true;
    qsizetype cursor = 0;
    double budget = 0;
    qint64 lastPumpMs = -1;

    void reindex();
};

// The signal side of the simulator: schema data ('W','S','e'), subscriptions
// ('W','S','h'/'d'/'z'), the analog ('W','A'), digital ('W','D'), control ('W','C')
// and analog output ('W','+') families, and the live plant that feeds them.
//
// Values go only to clients that subscribed the signal (or whose schema's server-
// announced elements show it), always in the index order of that client's lists.
// The update rate sets the load: every client receives that many analog value updates
// per second, round-robin over the analog signals it subscribed, each carrying the
// value of that moment. State changes (breakers, quality, commands, values set from
// outside) go out at once on top of that. Rate 0 stands still: values change only
// through setAnalog()/setDigital() and the operators' requests.
class SimSignals : public QObject
{
    Q_OBJECT
public:
    explicit SimSignals(SimServer &server);
    ~SimSignals() override;

    // A new plant (or seed): the live model starts over, every client's view is dropped.
    void reset();
    SimModel &model() { return m_model; }
    const SimModel &model() const { return m_model; }

    // Value updates per second and client; 0 switches the motion off.
    void setUpdateRate(double perSecond);
    double updateRate() const { return m_rate; }
    void setSeed(quint64 seed);
    // 'x' (full) or 'g' (older) analog definitions.
    void setAnalogDefinitionForm(char form) { m_definitionForm = form == 'g' ? 'g' : 'x'; }
    char analogDefinitionForm() const { return m_definitionForm; }
    // A client that has more than this many bytes waiting gets no rotation updates
    // until it has caught up.
    void setBacklogLimit(qint64 bytes) { m_backlogLimit = bytes; }

    // Changes from outside, pushed at once to the clients that subscribed the signal.
    // status -1: the model's own (limit bits, quality); another value is sent as given.
    // Return false for an unknown or deleted signal.
    bool setAnalog(qint32 number, double value, int status = -1);
    bool setDigital(qint32 number, int state, int status = -1, int quality = SimBits::QualityValid);
    bool tripBreaker(qint32 number);
    bool setOutput(qint32 number, float value, int flags = SimBits::Executed, bool useFormula = false);
    bool setMeasurementAllowed(char family, qint32 number, bool allowed);
    bool setPseudoMode(char family, qint32 number, int mode);
    // Deletes an analog ('A') or digital ('D') signal: every client that has it loaded
    // gets 'W',family,'d' with its index; later schema requests leave it out.
    bool deleteSignal(char family, qint32 number);
    // Sends the current value of a signal to its subscribers.
    bool push(char family, qint32 number);

    const SimClientView *view(int clientId) const;
    // Index of a signal in a client's list, -1 when it does not have it.
    int indexOf(int clientId, char family, qint32 number) const;

    // Sends the rotation updates due at nowMs (server running time); returns how many.
    // The update timer calls it; benchmarks call it with their own clock.
    int pump(qint64 nowMs);
    // One round of breaker and quality changes at nowMs (the motion timer calls it).
    void tick(qint64 nowMs);

private:
    void registerHandlers();
    SimClientView &viewOf(int clientId);
    void dropClient(int clientId);
    void updateTimers();
    bool mayControl(const SimSession &s) const;
    void refuse(const SimSession &s, const QString &what, const QString &why);
    void measurementRequest(const SimSession &s, char family, qint32 number, const QString &who, bool allowed);
    void pseudoRequest(const SimSession &s, char family, int pos, const QString &who);

    // Handlers.
    void handleSchemaRequest(SimSession &s, MessageReader &r);
    void handleSubscribe(SimSession &s, MessageReader &r, bool subscribe);
    void handleAnalog(SimSession &s, char sub, MessageReader &r);
    void handleDigital(SimSession &s, char sub, MessageReader &r);
    void handleOutput(SimSession &s, char sub, MessageReader &r);

    void sendSchemaData(int clientId, SimClientView &v);
    // What a client receives about one signal (nothing when it lacks it).
    QByteArray analogMessage(const SimClientView &v, int pos) const;
    QByteArray digitalMessage(const SimClientView &v, int pos) const;
    QByteArray outputMessage(const SimClientView &v, int pos) const;
    void sendInitialValues(int clientId, qint32 number);
    void pushChanges(const SimModel::Changes &c, int alsoClient = 0);
    void pushOutput(int pos, int alsoClient = 0);
    qint64 now() const;

    SimServer &m_server;
    SimModel m_model;
    std::map<int, SimClientView> m_views;
    double m_rate = 0;
    quint64 m_seed = 0;
    char m_definitionForm = 'x';
    qint64 m_backlogLimit = 256 * 1024;
    QTimer m_pumpTimer;
    QTimer m_tickTimer;
};
