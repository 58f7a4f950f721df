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
    bool operator==(const SimAnalog &) const = default;
};

struct SimDigital : SimSignalBase
{
    QString kind;              // "breaker", "disconnector", "earthing", "indication"
    QString stateText1, stateText2;       // empty: the operator's default texts
    QString onCommandText, offCommandText; // commands to states 1 and 2; "*": none
    int normalState = 1;
    int state = 1;             // initial state 0..3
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
};
