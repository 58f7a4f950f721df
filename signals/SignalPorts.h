#pragma once

#include "signals/TIdUnit.h"
#include "signals/vantatime.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class AOutputList;
class ClientLog;
class FlashLevels;
class MoviePlayer;
class PackageSender;
class TASignal;
class TASignalList;
class TDSignal;
class TDSignalList;
class groupClass;
struct Configuration;
struct OperatorSettings;
struct ProtocolVersion;
class TimeFormats;

// What the live signal model (analog and digital signals, analog outputs) hands to the
// rest of the client, and the records it decodes for them. The alarm model, the
// controls, the analog signal dialog and the query view implement these; until they
// are attached the log-only defaults below stand in.

// ---------------------------------------------------------------------------------
// Decoded records

// The analog information record ('W','A','o').
struct AnalogInfoRecord
{
    qint32 number = -1;
    qint32 stationId = -1;
    qint32 groupId = -1;
    QString name;
    quint16 reserved1 = 0;     // not shown
    float reserved2 = 0;       // not shown
    float deadband = 0;
    float alarmMin = 0;
    float alarmMax = 0;
    float criticalMin = 0;
    float criticalMax = 0;
    QString unit;
    QString protectionType;
    float reserved3 = 0;       // not shown
    float transformerNominalCurrent = 0;
    quint16 saveEvents = 0;            // 0 = no
    quint16 periodicalSaveInterval = 0; // seconds
    quint16 periodicalSave = 0;        // 0 = no
    quint16 priority = 0;
    quint16 precision = 0;
    quint16 digits = 0;
    float zeroLevel = 0;
    float scaleLow = 0;
    float scaleHigh = 0;
    quint16 status = 0;
    qint32 atObject = 0;
    qint32 atController = 0;
    quint16 pseudoMode = 0;    // 0 = pseudo
    vantatime lastChanged;
    vantatime lastControlled;
    quint8 alarm = 0;          // bit 0x01 = yes
};

// The digital information record ('W','D','o').
struct DigitalInfoRecord
{
    qint32 number = -1;
    qint32 stationId = -1;
    qint32 groupId = -1;
    QString name;
    quint16 normalState = 0;
    quint16 pseudo = 0;            // 0 = pseudo
    quint16 saveMeasurements = 0;  // 0 = no
    quint16 priority = 0;
    vantatime lastChanged;
    vantatime lastControlled;
    quint16 status = 0;
    qint32 atObject = 0;
    qint32 atController = 0;
    quint8 alarm = 0;              // bit 0x01 = yes
};

// One analog query result row ('W','A','l').
struct AnalogQueryRow
{
    quint16 row = 0;
    TId id;
    QString station;
    float value = 0;
    float normalValue = 0;     // shown under "Normal status"
    quint16 status = 0;
    quint16 kind = 0;          // 0..4
    QString kindText;          // the operator setting's analog text of that kind
    bool calculated = false;
    QString comment;           // strings joined with "; "
    qint32 priority = -1;      // -1, "?", "?" from servers before 5280010
    QString bay = QStringLiteral("?");
    QString voltageClass = QStringLiteral("?");
};

// One digital query result row ('W','D','l').
struct DigitalQueryRow
{
    quint16 row = 0;
    TId id;
    QString station;
    quint16 pseudoMode = 0;
    QString statusText;
    QString normalStatusText;
    bool calculated = false;
    QString comment;
    qint32 priority = -1;
    QString bay = QStringLiteral("?");
    QString voltageClass = QStringLiteral("?");
};

// ---------------------------------------------------------------------------------
// Interfaces

// The alarm model: told whenever a signal bound to an alarm list entry (binding kind 4)
// received a value (kind 0) or a state (kind 1). Called after the movie variables of
// that update were written, once per alarm entry of the signal; it may unbind entries.
class SignalAlarmPort
{
public:
    virtual ~SignalAlarmPort() = default;
    virtual void signalChanged(const TASignal &signal) = 0;   // kind 0
    virtual void signalChanged(const TDSignal &signal) = 0;   // kind 1
};

// The controls (control list and digital-only control list) as the digital signals
// use them. Indexes are control list indexes unless named digital.
class SignalControlPort
{
public:
    virtual ~SignalControlPort() = default;
    // Pseudo mode or control index of digital signal digitalIndex changed: in the
    // control list, then in the digital-only list, the first control of that digital
    // index with a visible dialog goes idle without telling the server and its dialog
    // is hidden. True when at least one was.
    virtual bool closeVisibleDialogs(int digitalIndex) = 0;
    // Request control (the lock question 'W','C','j'); false for a negative index or
    // without the control right.
    virtual bool requestControl(int controlIndex) = 0;
    virtual void openDigitalOnlyDialog(int digitalIndex) = 0;
    // After a digital state update: when controlIndex is a valid control index, status
    // bit 0x0001 sets the control's executed mark, then the control's state update runs
    // without showing the result.
    virtual void digitalStateChanged(int controlIndex, int state, int status) = 0;
    // After every digital display update: dialogs of digital-only controls of the signal
    // follow its state.
    virtual void digitalSignalChanged(int /*digitalIndex*/) {}
    // 'W','D','1': the measurement button caption of the control dialog of the signal's
    // control (or its digital-only control).
    virtual void measurementAllowedChanged(const TDSignal &signal) = 0;
    // Deletion of digital signal digitalIndex: controls of that digital index are closed,
    // freed and removed from both lists (control indexes renumbered), and every remaining
    // control's digital index behind it decreased by one. Returns the control list
    // indexes (before removal) of the removed controls, ascending.
    virtual std::vector<int> removeControlsOf(int digitalIndex) = 0;
    // 'W','D','o': the information for this signal, shown in the dialog of its control
    // or digital-only control when that is open.
    virtual void showDigitalInformation(const TDSignal &signal, const DigitalInfoRecord &record) = 0;
};

// The window of one analog signal, as the model sees it. Created by the dialog port on
// the first open and owned by the signal (released with it).
class AnalogSignalDialog
{
public:
    virtual bool isVisible() const = 0;
    // The operator pressed the information button and the reply is awaited.
    virtual bool informationRequested() const = 0;
    // 'W','A','1': caption of the forbid/allow measurement button.
    virtual void setMeasurementAllowed(bool allowed) = 0;
    // The output panel (analog outputs): refresh with or without the result line, and
    // show or hide it.
    virtual void refreshOutputPanel(bool showResult) = 0;
    virtual void setOutputPanelVisible(bool visible) = 0;
    // Frees the dialog; a window may defer it (deleteLater).
    virtual void release() { delete this; }

protected:
    virtual ~AnalogSignalDialog() = default;
};

struct AnalogSignalDialogRelease
{
    void operator()(AnalogSignalDialog *d) const { d->release(); }
};
using AnalogSignalDialogPtr = std::unique_ptr<AnalogSignalDialog, AnalogSignalDialogRelease>;

// The analog signal dialog and the information window.
class AnalogDialogPort
{
public:
    virtual ~AnalogDialogPort() = default;
    // Opens (or re-opens, refreshing it) the dialog of the signal; creates
    // signal.dialog on the first open.
    virtual void openDialog(TASignal &signal) = 0;
    // Builds and shows the information window from the record.
    virtual void showInformation(const AnalogInfoRecord &record) = 0;
};

// The query view: rows and the query time go to the last opened result window.
class QueryRowSink
{
public:
    virtual ~QueryRowSink() = default;
    virtual void addAnalogRow(const AnalogQueryRow &row) = 0;
    virtual void addDigitalRow(const DigitalQueryRow &row) = 0;
    virtual void setQueryTime(bool digital, quint16 row, const vantatime &time) = 0;
};

// What the signal dialogs open in other windows. The object history button of the
// control and analog dialogs shows the object history of the event views; the
// measurement and chart buttons of the analog dialog open tables and trends of one
// signal.
class ObjectHistoryPort
{
public:
    virtual ~ObjectHistoryPort() = default;
    virtual void showObjectHistory(qint32 objectId, const QString &name) = 0;
};

class SignalTablePort
{
public:
    virtual ~SignalTablePort() = default;
    // The signal's single-signal table in the numeric table window, over the day
    // ending 10 minutes from now (servers above 5280000).
    virtual void showSignalTable(const TASignal &signal) = 0;
    // The one-signal chart (trend) of the signal.
    virtual void showSignalChart(const TASignal &signal) = 0;
};

// ---------------------------------------------------------------------------------
// Log-only stand-ins (level 2 lines), used until the real parts are attached.

class LogOnlyAlarmPort : public SignalAlarmPort
{
public:
    explicit LogOnlyAlarmPort(ClientLog *log) : m_log(log) {}
    void signalChanged(const TASignal &signal) override;
    void signalChanged(const TDSignal &signal) override;

private:
    ClientLog *m_log;
};

class LogOnlyControlPort : public SignalControlPort
{
public:
    explicit LogOnlyControlPort(ClientLog *log) : m_log(log) {}
    bool closeVisibleDialogs(int) override { return false; }
    bool requestControl(int controlIndex) override;
    void openDigitalOnlyDialog(int digitalIndex) override;
    void digitalStateChanged(int, int, int) override {}
    void measurementAllowedChanged(const TDSignal &) override {}
    std::vector<int> removeControlsOf(int) override { return {}; }
    void showDigitalInformation(const TDSignal &signal, const DigitalInfoRecord &) override;

private:
    ClientLog *m_log;
};

class LogOnlyAnalogDialogPort : public AnalogDialogPort
{
public:
    explicit LogOnlyAnalogDialogPort(ClientLog *log) : m_log(log) {}
    void openDialog(TASignal &signal) override;
    void showInformation(const AnalogInfoRecord &record) override;

private:
    ClientLog *m_log;
};

class LogOnlyQueryRowSink : public QueryRowSink
{
public:
    explicit LogOnlyQueryRowSink(ClientLog *log) : m_log(log) {}
    void addAnalogRow(const AnalogQueryRow &row) override;
    void addDigitalRow(const DigitalQueryRow &row) override;
    void setQueryTime(bool digital, quint16 row, const vantatime &time) override;

private:
    ClientLog *m_log;
};

class LogOnlyObjectHistoryPort : public ObjectHistoryPort
{
public:
    explicit LogOnlyObjectHistoryPort(ClientLog *log) : m_log(log) {}
    void showObjectHistory(qint32 objectId, const QString &name) override;

private:
    ClientLog *m_log;
};

class LogOnlySignalTablePort : public SignalTablePort
{
public:
    explicit LogOnlySignalTablePort(ClientLog *log) : m_log(log) {}
    void showSignalTable(const TASignal &signal) override;
    void showSignalChart(const TASignal &signal) override;

private:
    ClientLog *m_log;
};

// ---------------------------------------------------------------------------------
// Wiring

// Everything the signal lists reach outside themselves. Owned by LiveSignals (one per
// client); tests fill it directly. Pointers may be null: no bindings or no player means
// no movie output, no sender means nothing is sent.
struct SignalWiring
{
    ClientLog *log = nullptr;
    FlashLevels *bindings = nullptr;
    MoviePlayer *player = nullptr;
    PackageSender *sender = nullptr;
    const ProtocolVersion *version = nullptr;
    const OperatorSettings *settings = nullptr;
    const groupClass *stations = nullptr;
    const Configuration *config = nullptr;       // trend symbols
    const TimeFormats *timeFormats = nullptr;    // value-as-time texts

    SignalAlarmPort *alarms = nullptr;
    SignalControlPort *controls = nullptr;
    AnalogDialogPort *analogDialogs = nullptr;
    QueryRowSink *queries = nullptr;
    ObjectHistoryPort *objectHistory = nullptr;
    SignalTablePort *signalTables = nullptr;

    TASignalList *analog = nullptr;
    TDSignalList *digital = nullptr;
    AOutputList *outputs = nullptr;

    void send(const QByteArray &message) const;
    bool debug() const;
    void logLine(int level, const QString &text) const;
};
