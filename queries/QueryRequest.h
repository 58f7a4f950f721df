#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>

// A query asks the server for every digital or every analog signal in an abnormal
// condition, narrowed by station, group, lowest priority, bay and voltage class. This
// file holds what the query dialog turns the operator's choices into: the filter bits,
// the description shown above the result, and the request message
// ('W','D','f' / 'W','A','f').

enum class QueryKind { Digital, Analog };

// The filter boxes in bit order. A box belongs to one kind or both; boxes of the other
// kind are disabled in the dialog and never sent.
namespace QueryFilter {
enum : quint16 {
    OutOfNormal = 0x01,
    OutOfAlarm = 0x02,
    OutOfCritical = 0x04,
    MeasurementForbidden = 0x08,
    Formulas = 0x10,
    ControlForbiddenByUser = 0x20,
    ControlForbiddenByInput = 0x40,
    TempPseudo = 0x80,
};
}

struct QueryFilterBox
{
    quint16 bit;
    int textIndex;   // the box's caption in the text table
    bool digital;
    bool analog;
    bool appliesTo(QueryKind kind) const { return kind == QueryKind::Digital ? digital : analog; }
};
inline constexpr int QueryFilterBoxCount = 8;
const std::array<QueryFilterBox, QueryFilterBoxCount> &queryFilterBoxes();
// The bits a query of this kind may carry (digital 0xF9, analog 0x1E).
quint16 queryFilterMask(QueryKind kind);

// The server version from which queries know bays, voltage classes and priorities.
inline constexpr qint32 QueryBayVersion = 5280010;
// ... and from which analog rows show their comment.
inline constexpr qint32 QueryAnalogCommentVersion = 5280012;

// The operator's choices in the query dialog.
struct QueryChoices
{
    QueryKind kind = QueryKind::Digital;
    qint32 stationId = -1;        // entry 0 "All" is -1
    QString stationName;
    qint32 groupId = -1;
    QString groupName;
    int priorityIndex = 0;        // 0..3 for "1" .. "4 ..."
    quint16 checkedBits = 0;      // every checked box; only those of the kind are sent
    QString bayText;              // the bay choice's text (hidden choices keep theirs)
    QString voltageClassText;
};

struct QueryRequest
{
    QueryKind kind = QueryKind::Digital;
    quint16 number = 0;
    qint32 stationId = -1;
    qint32 groupId = -1;
    quint16 priority = 1;         // 1..4
    quint16 filterBits = 0;
    QString extraFilters;
    QString baseCaption;          // "Digital measurement" / "Analog measurement"
    QString description;          // base caption + "; User group: ..." + checked boxes

    // 'W','D','f' or 'W','A','f' with the fields in order (reserved int 0).
    QByteArray message() const;
};

using QueryTexts = std::function<QString(int index)>;

// "Bay=" + bay + CR LF + "VoltageClass=" + voltage class + CR LF, where a text equal to
// allText ("All") travels as "-All-".
QString queryExtraFilters(const QString &bayText, const QString &voltageClassText, const QString &allText);

// Builds the request with the given query number from the choices.
QueryRequest buildQueryRequest(const QueryChoices &choices, quint16 number, const QueryTexts &texts);
