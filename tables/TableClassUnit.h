#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

class MessageReader;
class MessageWriter;

// One column of a table definition: an analog signal with the author's column name,
// unit, colour, decimals and scale limits.
struct Cols
{
    // Column flag bits (counted from 1 = 0x01).
    enum Flag : quint16 {
        Hidden = 0x01,
        // First column only: the numeric table window's options.
        ShowValColumn = 0x02,
        ShowMaxColumn = 0x04,
        ShowMinColumn = 0x08,
        ShowAvgColumn = 0x10,
        HourlyRows = 0x20,
        DailyRows = 0x40,
    };

    qint32 SignalId = 0;
    QString Name;
    QString Unit;
    QString SignalName;
    qint32 Colour = 0;        // 0..5 palette index, otherwise a colour value 0x00BBGGRR
    qint32 StationId = 0;
    quint16 Decimals = 0;
    quint16 Flags = 0;        // only the low byte travels
    float MinValue = 0;
    float MaxValue = 0;       // MinValue == MaxValue == 0: scale from the data
    quint16 ExtraWord = 0;    // kept, not interpreted
    qint32 ExtraInt = 0;      // kept, not interpreted

    // Every column but the first: the value-axis number (flags shifted right by 4).
    int axisNumber() const { return Flags >> 4; }
    bool operator==(const Cols &) const = default;
};

// One table definition: a named, server-stored selection of up to 16 analog signals
// with its display settings.
class ASignalTable
{
public:
    static constexpr int MaxColumns = 16;

    // Table flag bits (counted from 1 = 0x01).
    enum Flag : quint16 {
        ChangesAllowed = 0x01,
        ShowVal = 0x04,
        ShowMax = 0x08,
        ShowMin = 0x10,
        ShowAvg = 0x20,
        Realtime = 0x40,
        AllOnOneAxis = 0x80,
    };

    ASignalTable() = default;
    // A deep copy of every field and column; the copy's OnDestroy is empty.
    ASignalTable(const ASignalTable &other);
    ASignalTable &operator=(const ASignalTable &other);
    ~ASignalTable();

    qint32 Id = -1;
    QString Name;
    QString StationsText;     // built on the client, never sent
    quint16 Flags = 0;        // only the low byte travels
    qint32 GroupId = 0;
    QList<Cols> Columns;
    quint8 AutosaveInterval = 0;   // 0 "None", 1 "3min", 2 "1h", 3 "24h", 4 "1month"

    // Called with the table when it is destroyed (the trend engine stores and saves its
    // view state then).
    std::function<void(ASignalTable &)> OnDestroy;

    // The fields that travel (StationsText and OnDestroy are not compared).
    bool sameDefinition(const ASignalTable &other) const;

    // A column's index by signal number: the last column with it, -1 when none.
    int columnOfSignal(qint32 signalId) const;
    // The server identifier of the single-signal table of an analog signal.
    static qint32 singleSignalTableId(qint32 signalNumber) { return signalNumber + 500000000; }
};

// The colour of a column as 0x00BBGGRR: 0..5 pick the fixed palette (black, red, purple,
// green, blue, orange), anything else is the colour itself.
quint32 columnColourValue(qint32 colour);

// One table of the catalogue list ('T','l'): Id, Name, GroupId, Flags (byte), the
// columns with all their fields, AutosaveInterval.
ASignalTable readCatalogueTable(MessageReader &reader);
void writeCatalogueTable(MessageWriter &writer, const ASignalTable &table);

// The definition as the client stores it ('T','h'): the identifier given (-1 for a new
// table), Name, GroupId, Flags (low byte), per column SignalId, Name, Colour, MaxValue,
// MinValue, Flags (low byte); AutosaveInterval.
QByteArray tableDefinitionMessage(const ASignalTable &table, qint32 id);
// The server side of the same layout (the simulator reads it; tests check it): fills
// everything the message carries, the rest stays default.
ASignalTable readTableDefinition(MessageReader &reader);
