/*
 * Turns the query dialog's choices into a QueryRequest. The filter table says which boxes apply to
 * each kind and which text names them, and queryFilterMask ORs the bits of one kind.
 * buildQueryRequest combines the mask, priority, extra filters and description; message() encodes
 * the request through TASignalList::queryMessage.
 */
#include "queries/QueryRequest.h"

#include "signals/TASignalUnit.h"

const std::array<QueryFilterBox, QueryFilterBoxCount> &queryFilterBoxes()
{
    // Each entry holds bit, text index, digital and analog. The order is bit order, and the
    // description lists checked boxes in this order.
    static const std::array<QueryFilterBox, QueryFilterBoxCount> boxes{{
        {QueryFilter::OutOfNormal, 65, true, false},
        {QueryFilter::OutOfAlarm, 66, false, true},
        {QueryFilter::OutOfCritical, 67, false, true},
        {QueryFilter::MeasurementForbidden, 68, true, true},
        {QueryFilter::Formulas, 187, true, true},
        {QueryFilter::ControlForbiddenByUser, 213, true, false},
        {QueryFilter::ControlForbiddenByInput, 214, true, false},
        {QueryFilter::TempPseudo, 215, true, false},
    }};
    return boxes;
}

quint16 queryFilterMask(QueryKind kind)
{
    quint16 mask = 0;
    for (const QueryFilterBox &box : queryFilterBoxes())
        if (box.appliesTo(kind))
            mask |= box.bit;
    return mask;
}

QByteArray QueryRequest::message() const
{
    return TASignalList::queryMessage(kind == QueryKind::Digital ? 'D' : 'A', number, 0, stationId, groupId, priority,
                                      filterBits, extraFilters);
}

QString queryExtraFilters(const QString &bayText, const QString &voltageClassText, const QString &allText)
{
    // Only a text exactly equal to allText is replaced.
    const auto sent = [&allText](const QString &text) { return text == allText ? QStringLiteral("-All-") : text; };
    return QStringLiteral("Bay=") + sent(bayText) + QStringLiteral("\r\n") + QStringLiteral("VoltageClass=")
        + sent(voltageClassText) + QStringLiteral("\r\n");
}

QueryRequest buildQueryRequest(const QueryChoices &choices, quint16 number, const QueryTexts &texts)
{
    QueryRequest r;
    r.kind = choices.kind;
    r.number = number;
    r.stationId = choices.stationId;
    r.groupId = choices.groupId;
    // The index is clamped to 0..3 and shifted to 1..4. Example: 5 gives 4 and -1 gives 1.
    const int priority = qBound(0, choices.priorityIndex, 3) + 1;
    r.priority = quint16(priority);
    // Boxes of the other kind are dropped. Example: a digital query with 0x06 checked gives 0x06 &
    // 0xF9 = 0.
    r.filterBits = choices.checkedBits & queryFilterMask(choices.kind);
    r.extraFilters = queryExtraFilters(choices.bayText, choices.voltageClassText, texts(8));
    r.baseCaption = texts(choices.kind == QueryKind::Digital ? 110 : 109);

    QString d = r.baseCaption;
    d += QStringLiteral("; ") + texts(17) + QStringLiteral(": ") + choices.groupName;
    d += QStringLiteral("; ") + texts(24) + QStringLiteral(": ") + choices.stationName;
    d += QStringLiteral("; ") + texts(90) + QStringLiteral(": ") + QString::number(priority);
    // Like the bits, the description names only checked boxes of this kind.
    for (const QueryFilterBox &box : queryFilterBoxes())
        if (box.appliesTo(choices.kind) && (choices.checkedBits & box.bit))
            d += QStringLiteral("; ") + texts(box.textIndex);
    r.description = d;
    return r;
}
