#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The simulated plant: what the server knows about its users, its network and its
// signals. Read from a JSON plant description (format in sim/README.md; demo/plant.json
// is the demo plant, also built in as the default). Every section the protocol will
// need has its place here, even where the server does not serve it yet: schemas with
// server-announced elements, analog and digital signals, controls, analog outputs and
// the event history.
//
// Identifiers: groups and stations by numeric id; signals by their `number` (unique
// within a kind); schemas by id, referred to by file name from the signals.

struct SimNamedId
{
    qint32 id = 0;
    QString name;
    bool operator==(const SimNamedId &) const = default;
};

// Texts of the operator settings message that are not rights.
struct SimOperatorTexts
{
    QString stateText0;            // name of the double-point state 0 (intermediate)
    QString stateText3;            // name of state 3 (faulty)
    QString digitalDefaultText1;   // state 1 text of digital signals without their own
    QString digitalDefaultText2;   // state 2 text
    QStringList eventTypeNames;    // event types 0..19
    QStringList analogTexts;       // 5 texts for analog query rows
    bool operator==(const SimOperatorTexts &) const = default;
};

struct SimServerInfo
{
    enum class PrefixMode { Auto, Always, Never };
    enum class SettingsAfter { Login, Version, Groups };

    qint32 versionNumber = 5280012;   // answered to 'q','i',1
    int maxProtocolVersion = 4;       // answered to 'q','i',2
    // Version prefix on messages to a client. Auto: once the client's protocol version
    // is settled and the server's version number is at least 5280012, every message
    // carries it, and messages whose layout depends on the version always do, so that
    // the client reads them with the layout they were written in. Always: every
    // message. Never: none (an older server).
    PrefixMode versionPrefix = PrefixMode::Auto;
    // When the user's operator settings follow a user login: at once, after the
    // answer to the protocol version request ('q','i',2), or (default) after the
    // group list, so that the client finds the operator's group in its list.
    SettingsAfter settingsAfter = SettingsAfter::Groups;
    // Analog definitions in the full form 'x' (default) or the older form 'g'.
    char analogDefinitions = 'x';
    bool operator==(const SimServerInfo &) const = default;
};

struct SimUser
{
    QString name;              // matched ignoring case
    QString password;          // plain text, or empty when passwordHash is set
    QString passwordHash;      // SimPassword hash string
    qint32 group = -1;         // operator group id (operatorGroupId of the settings)
    QString groupName;         // name answered on login; empty: the group's name
    bool controlAllowed = false;
    bool tableEditAllowed = false;
    bool mimicBoardAllowed = false;
    bool mayRegister = true;   // may register as the dispatcher on duty
    bool flag1 = true;
    qint32 number1 = 0;
    int number2 = 0;
    SimOperatorTexts texts;    // the plant's texts with this user's overrides applied
    bool operator==(const SimUser &) const = default;

    bool checkPassword(const QString &candidate) const;
};

struct SimSchemaElement
{
    qint32 signal = 0;
    QString element;
    bool operator==(const SimSchemaElement &) const = default;
};

struct SimSchema
{
    qint32 id = 0;
    QString name;              // display name; empty hides it from the selection
    QString file;              // movie file name without ".swf"
    bool preferred = false;    // offered as the schema to load after login
    QList<SimSchemaElement> elements; // elements the server announces for the schema
    bool operator==(const SimSchema &) const = default;
};

// How the live plant moves (the "simulation" section).
struct SimSimulation
{
    double rate = 10;                 // value updates per second and client; 0: nothing moves
    quint64 seed = 0;                 // random generator seed; 0: a different run each start
    double tripsPerHour = 0.5;        // per breaker in its normal state 1
    int recloseSeconds = 20;          // a tripped breaker closes again after this (0: stays open)
    double faultsPerHour = 0.5;       // quality episodes per signal (communication error, invalid, not topical)
    double excursionsPerHour = 1;     // per analog with limits: a drift towards or past a limit
    bool operator==(const SimSimulation &) const = default;
};

// Further facts of a signal that only its information record shows.
struct SimSignalInfo
{
    QString protectionType;
    float nominalCurrent = 0;         // transformer's nominal current
    bool saveEvents = true;           // analog: save events; digital: save measurements
    int saveInterval = 900;           // periodical save interval in seconds
    bool periodicalSave = true;
    int precision = -1;               // -1: the signal's digits
    float zeroLevel = 0;
    qint32 atObject = 0;
    qint32 atController = 0;
    bool alarm = true;                // the signal raises alarms
    bool operator==(const SimSignalInfo &) const = default;
};

// One term of a calculated signal: factor x the value of an analog signal.
struct SimFormulaTerm
{
    qint32 signal = 0;
    float factor = 1;
    bool operator==(const SimFormulaTerm &) const = default;
};

// What the signal kinds have in common.
struct SimSignalBase
{
    qint32 number = 0;
    QString name;
    qint32 station = -1;
    qint32 group = -1;
    QStringList schemas;       // schema file names; empty: every schema
    QString bay;
    QString voltageClass;
    int priority = 3;
    bool calculated = false;
    bool measurementAllowed = true;
    int pseudoMode = 2;        // 0 pseudo, 1 temporarily pseudo, 2 normal with toggle, 3 normal
    double faultsPerHour = -1; // -1: the simulation's
    SimSignalInfo info;
    bool operator==(const SimSignalBase &) const = default;

    bool onSchema(const QString &file) const;
};

struct SimAnalog : SimSignalBase
{
    QString unit;
    QString unitText;          // second unit text (alarm list filter); empty: unit
    float nominal = 0;         // the value the simulation wanders around
    float value = 0;           // initial value
    float noise = 0;           // amplitude of the simulated variation (0: constant)
    int digits = 1;
    float deadband = 0;
    float alarmMin = 0, alarmMax = 0, criticalMin = 0, criticalMax = 0;
    float scaleLow = 0, scaleHigh = 0;
    bool timeValue = false;    // the value is a time: seconds after 1 January 2000
    qint32 timeOf = -1;        // time value: the last change of this digital signal; -1: the clock
    qint32 breaker = -1;       // digital signal whose leaving state 1 brings the value to 0
    QList<SimFormulaTerm> formula; // calculated signals: the sum of these terms
    double excursionsPerHour = -1; // -1: the simulation's
    bool hasLimits() const { return alarmMin != 0 || alarmMax != 0 || criticalMin != 0 || criticalMax != 0; }
    bool operator==(const SimAnalog &) const = default;
};

struct SimDigital : SimSignalBase
{
    QString kind;              // "breaker", "disconnector", "earthing", "indication"
    QString stateText1, stateText2;       // empty: the operator's default texts
    QString onCommandText, offCommandText; // commands to states 1 and 2; "*": none
    int normalState = 1;
    int state = 1;             // initial state 0..3
    double tripsPerHour = -1;  // breakers: -1 the simulation's
    int recloseSeconds = -1;   // -1: the simulation's
    qint32 indication = -1;    // indication signal that leaves its normal state while this breaker is tripped
    bool operator==(const SimDigital &) const = default;
};

struct SimControl
{
    qint32 number = 0;
    QString name;
    qint32 digital = 0;        // number of the digital signal it switches
    qint32 objectNumber = 0;   // object history key; default: the digital's number
    qint32 station = -1;       // default: the digital's
    qint32 group = -1;         // default: the digital's
    int executeMs = 1000;      // time from the command to the new state
    bool fails = false;        // commands are refused (for trying the failure paths)
    bool operator==(const SimControl &) const = default;
};

struct SimOutput
{
    qint32 number = 0;
    QString name;
    qint32 analog = 0;         // number of the analog signal it belongs to
    qint32 outputNumber = 0;
    qint32 station = -1;       // default: the analog's
    qint32 group = -1;         // default: the analog's
    float min = 0, max = 0;    // accepted set values (min = max: anything)
    float value = 0;           // initial value
    bool useFormula = false;
    bool operator==(const SimOutput &) const = default;
};

// The SCADA system itself, as the system status messages show it.
struct SimStatusServer
{
    QString address1, address2;
    int state = 0;             // 0 unknown, 1 running, 2 standby, 3 failed
    bool operator==(const SimStatusServer &) const = default;
};

struct SimStatusConcentrator
{
    int number = 1;            // 0..255
    bool sideA = true;
    QString address;
    int state = 0;
    bool operator==(const SimStatusConcentrator &) const = default;
};

struct SimSystemStatus
{
    SimStatusServer serverA{QStringLiteral("127.0.0.1"), QString(), 1};
    SimStatusServer serverB{QString(), QString(), 0};
    QList<SimStatusConcentrator> concentrators;
    int multiplexer = 1;       // position: 1 = A, 2 = B
    bool operator==(const SimSystemStatus &) const = default;
};

// An event of the server's history at start.
struct SimEvent
{
    int minutesAgo = 0;
    int type = 0;              // event type 0..19 and beyond
    qint32 signal = -1;        // signal number, -1 for none
    int kind = -1;             // signal kind; -1: from the signal (0 analog, 1 digital)
    int priority = 3;
    QString text;              // empty: the event type name
    float value = 0;
    int flags = 0;
    bool alarm = false;
    bool acknowledged = false;
    bool operator==(const SimEvent &) const = default;
};

struct SimPlant
{
    QString name;
    QString codePage = QStringLiteral("windows-1257");
    SimServerInfo server;
    SimSimulation simulation;
    SimSystemStatus systemStatus;
    SimOperatorTexts texts;
    QList<SimNamedId> groups;
    QList<SimNamedId> stations;
    QStringList bays;
    QStringList voltageClasses;
    QList<SimUser> users;
    QList<SimSchema> schemas;
    QList<SimAnalog> analogs;
    QList<SimDigital> digitals;
    QList<SimControl> controls;
    QList<SimOutput> outputs;
    QList<SimEvent> events;
    QJsonObject reserved;      // sections kept for later use ("tables", "alarms")

    bool operator==(const SimPlant &) const = default;

    // The demo plant (demo/plant.json, built in).
    static SimPlant demo();
    // Parses a plant description. On failure returns nothing and fills `errors` with
    // one line per problem ("users[2].group: no group with id 7"); `warnings` gets the
    // harmless ones (unknown keys).
    static std::optional<SimPlant> fromJson(const QByteArray &json, QStringList *errors,
                                            QStringList *warnings = nullptr);
    static std::optional<SimPlant> load(const QString &path, QStringList *errors,
                                        QStringList *warnings = nullptr);
    // The description in the same format (with the defaults filled in).
    QByteArray toJson() const;

    const SimUser *user(const QString &name) const;
    QString groupName(qint32 id) const;
    QString stationName(qint32 id) const;
    const SimAnalog *analog(qint32 number) const;
    const SimDigital *digital(qint32 number) const;
    const SimControl *control(qint32 number) const;
    const SimOutput *output(qint32 number) const;
    const SimSchema *schemaByFile(const QString &file) const;
    const SimSchema *schema(qint32 id) const;
    // The control of a digital signal, the output of an analog signal (or none).
    const SimControl *controlOf(qint32 digitalNumber) const;
    const SimOutput *outputOf(qint32 analogNumber) const;
};
