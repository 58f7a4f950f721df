#pragma once

#include "schema/BindingCache.h"
#include "signals/SignalPorts.h"
#include "signals/TGeneralSignalUnit.h"

#include <QString>

#include <deque>

class BindingEntry;
class MessageReader;

// One analog measurement (a current, a voltage, a power, a counter or a time): the
// server's definition and the last value. The status word carries quality, limit and
// trend bits (masks below); the client evaluates no limits itself.
class alignas(64) TASignal : public TGeneralSignal
{
public:
    // Status word bits.
    enum Status : quint16 {
        CommunicationError = 0x0002,
        LimitLow = 0x0004,        // 0x0004 or 0x0008 set: outside the normal range
        LimitHigh = 0x0008,
        LimitCritical = 0x0010,
        MeasurementForbidden = 0x0020,  // display bits only, never from the server
        Invalid = 0x0200,
        TrendDown = 0x0400,
        TrendUp = 0x0800,
        ValueIsTime = TrendDown | TrendUp,  // both: rawValue seconds after 1 Jan 2000
        Topical = 0x1000,         // clear: 4 added to the display code
        FieldRequestable = 0x4000,
        NotTopical = 0x8000,
    };

    // What a value update reads and writes comes first (the record is cache-line
    // aligned: the update touches its first three lines only).
    quint16 status = 0;
    qint16 digits = 0;
    quint16 pseudoMode = 0;           // 0 pseudo, 1 temporarily pseudo, 2 normal with toggle
    quint16 measurementAllowed = 0;   // 0: measuring forbidden
    float value = 0;
    qint32 rawValue = 0;              // the value bytes as an integer (value as time)
    qint32 trendCountdown = -1;       // remaining trend timer ticks of the trend symbol
    qint16 outputIndex = -1;          // analog output list index, -1 none
    bool refreshPending = true;       // next update re-sends every movie variable
    bool calculated = false;
    QString unit;
    BindingCache bindingCache;        // where the signal's elements are (see BindingCache)

    quint16 priority = 0;
    // index: TGeneralSignal::index
    float deadband = 0;
    float alarmMin = 0;
    float alarmMax = 0;
    float criticalMin = 0;
    float criticalMax = 0;
    QString bay;
    QString voltageClass;
    QString unitText;                 // second unit text (alarm list unit filter)
    // defined: TGeneralSignal::defined
    bool fullDefinition = false;      // defined by 'x'
    float scaleLow = 0;
    float scaleHigh = 0;
    AnalogSignalDialogPtr dialog;     // created on the first open, released with the signal

    void requestFullRefresh() override { refreshPending = true; }
};

// The analog signal list with the 'W','A' messages in both directions.
//
// A value update ('W','A','a') is one bounds check to find the signal, the update
// algorithm, and for every active element bound to the signal number (found through
// the signal's binding note, or the binding index when the note is stale; never a scan
// of the binding list) the value text, the unit and the
// display code written into the movie. The variable names come ready-made from the
// binding entries; the value text is the only text built per update (once, shared by
// all elements of the signal), display codes come from a shared table.
class TASignalList : public SignalList<TASignal>
{
public:
    explicit TASignalList(SignalWiring &wiring);
    ~TASignalList() override;

    // One 'W','A' message; the reader stands after 'W','A'. The message is parsed whole
    // before anything changes; a failure is logged as "EXCEPT #1001 " + the error text
    // and changes nothing.
    void handleMessage(MessageReader &reader);

    // The update algorithm: stores what changed and, when something did or when forced
    // (or a refresh is pending), writes the movie variables of the signal's elements.
    void update(TASignal &signal, quint16 status, float value, qint32 rawValue, quint16 pseudoMode,
                bool forced, bool alwaysSendUnit);
    // Re-sends the signal's variables with its stored values (forced). With unitOnce the
    // unit is written only to elements that have not received it yet.
    void refresh(TASignal &signal, bool unitOnce);
    void refreshAll(bool unitOnce);
    // Every signal with this number re-sends its variables (a new element was bound to
    // an already subscribed signal).
    void refreshNumber(qint32 number);

    // One tick of the trend timer (every 5 s): every running trend countdown goes down by
    // one; a signal that reaches 0 is refreshed, which removes its trend bits and symbol.
    void trendTick();

    // The value text: `value` with `digits` decimals and '.' as separator, with unit one
    // blank and the unit appended when the unit is not empty.
    static QString valueText(const TASignal &signal, bool withUnit);
    // The value-as-time text: rawValue seconds after 1 January 2000 00:00:00, time and
    // date text without milliseconds and markers, joined by one blank, in the time-first
    // order of the formats.
    static QString timeValueText(qint32 rawValue, const TimeFormats &formats);
    // The display code of the signal for the display bits d.
    static int displayCode(const TASignal &signal, quint16 displayBits);
    // The display bits of a status word.
    static quint16 displayBits(const TASignal &signal, quint16 status);

    // Screen-frame value request ("sendINF" k): the information of the signal is asked
    // from the server ('W','A','e'); the reply sets the movie variable (scaleLow for k 4,
    // scaleHigh for k 5, empty otherwise). False when there is no analog signal with the
    // number (nothing is sent).
    bool requestScreenValue(qint32 number, int k, const QString &variablePath);
    int pendingScreenRequests() const { return int(m_screenRequests.size()); }
    // Requests kept waiting for a reply at most; the oldest is dropped beyond.
    static constexpr int MaxScreenRequests = 256;

    // Messages to the server.
    void sendPseudoToggle(const TASignal &signal);                 // 'W','A','p'
    void sendFieldRequest(const TASignal &signal);                 // 'W','A','i'
    void sendMeasurementRequest(const TASignal &signal, bool fromMemory);  // 'W','A','s'
    void sendBoundaries(const TASignal &signal);                   // 'W','A','b'
    void sendMeasurementToggle(const TASignal &signal);            // 'W','A','1'
    void sendInfoRequest(const TASignal &signal);                  // 'W','A','e'
    void sendQueryMeasurement(bool allow);                         // 'W','A',0xDC
    // 'W',family,'f': the query request (the query view builds its fields).
    static QByteArray queryMessage(char family, quint16 queryNumber, qint32 reserved, qint32 stationId,
                                   qint32 groupId, quint16 priority, quint16 filterBits,
                                   const QString &extraFilters);

    // The comment of a query row: a byte 0xFE for none, else a word n at the same place;
    // 1..6 strings follow, joined with "; ".
    static QString readQueryComment(MessageReader &reader);

protected:
    void aboutToClear() override;
    void aboutToRemove(TASignal &signal) override;

private:
    struct ScreenRequest
    {
        qint32 number;
        int k;
        QString variable;
    };

    void handleInformation(MessageReader &reader);
    void handleQueryRow(MessageReader &reader);
    void forgetDialog(TASignal &signal);
    void writeElements(TASignal &signal, quint16 d, bool forced, bool alwaysSendUnit);

    SignalWiring &m_wiring;
    std::deque<ScreenRequest> m_screenRequests;
    // Where each index's elements were at its last update. Only a hint: the value
    // update fetches these memory lines while the signal record itself is still on its
    // way (the record's own binding note decides what is written).
    struct ElementHint
    {
        const void *first[2] = {nullptr, nullptr};
    };
    std::vector<ElementHint> m_elementHints;
};
