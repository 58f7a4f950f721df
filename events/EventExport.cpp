/*
 * Builds the text lines of an event list export: eventLine writes priority marks, start time, five
 * text columns, the value and the acknowledgement time, and eventHeaderLine lays its captions out
 * with the same widths and order. exportStartTime and exportEndTime supply the time columns for
 * any list's export line, following the configured time-or-date-first order.
 */
#include "events/EventExport.h"

#include "app/language.h"
#include "events/Event.h"
#include "signals/vantatime.h"

namespace {

// Imprecise or empty times leave the milliseconds column blank.
QString millisText(const vantatime &t)
{
    return t.imprecise || t.empty ? QString() : QString::number(t.milliseconds);
}

} // namespace

QString eventLine(const Event &e, ExportForm form, const TimeFormats &formats)
{
    ExportLineBuilder b{form, {}};
    b.out.reserve(180);
    b.spaced(priorityMark(e.priority), 7);
    exportStartTime(b, e.eventTime, formats);
    b.blank();
    // Column order here is station, voltage class, bay, name, status, not the struct's order; the
    // header's caption list must stay in step.
    for (const PooledText *t : {&e.station, &e.voltageClass, &e.bay, &e.name, &e.statusText})
        b.spaced(t->str(), 20);
    // Digital events leave the value blank; others show two decimals, so 3.14159 gives "3.14".
    b.spaced(e.signalKind == EventKind::Digital ? QString() : QString::number(e.value, 'f', 2), 10, FieldAlign::Right);
    // An unacknowledged event writes no acknowledgement columns at all, so its line ends after the
    // value.
    exportEndTime(b, e.ackTime, formats);
    return b.out;
}

void exportStartTime(ExportLineBuilder &b, const vantatime &time, const TimeFormats &formats)
{
    b.field(time.markerText(), 2);
    const QString clock = time.timeText(formats, false, false);
    const QString date = time.dateText(formats);
    if (formats.timeFirst()) {
        b.field(clock, 8, FieldAlign::Right);
        b.field(millisText(time), 3);
        b.field(date, 8, FieldAlign::Right);
    } else {
        b.field(date, 8, FieldAlign::Right);
        b.field(clock, 8, FieldAlign::Right);
        b.field(millisText(time), 3);
    }
}

void exportEndTime(ExportLineBuilder &b, const vantatime &time, const TimeFormats &formats)
{
    if (time.empty)
        return;
    b.field(time.markerText(), 2);
    const QString clock = time.timeText(formats, false, false);
    const QString date = time.dateText(formats);
    b.field(formats.timeFirst() ? clock : date, 8, FieldAlign::Right);
    b.field(formats.timeFirst() ? date : clock, 8, FieldAlign::Right);
}

QString eventHeaderLine(ExportForm form, const TimeFormats &formats, const TextTable &texts)
{
    ExportLineBuilder b{form, {}};
    // The caption is cut to the priority column's width of 7 and padded only in the padded form,
    // then followed by its own separator.
    const QString priority = texts.text(90).left(7);
    b.out += b.padded() ? padField(priority, 7) : priority;
    b.out += QStringLiteral("; ");
    b.field(QString(), 2);
    b.field(texts.text(136), 8, FieldAlign::Right);
    if (formats.timeFirst()) {
        b.field(QString(), 3);
        b.field(QString(), 8, FieldAlign::Right);
    } else {
        b.field(QString(), 8);
        b.field(QString(), 3, FieldAlign::Right);
    }
    b.blank();
    // Caption indices in the same order as eventLine's text columns.
    for (int index : {24, 202, 201, 9, 11})
        b.spaced(texts.text(index), 20);
    b.spaced(texts.text(15), 10);
    // Closing columns mirror exportEndTime: marker, caption over the first of time and date, blank
    // over the second.
    b.field(QString(), 2);
    b.field(texts.text(136), 8, FieldAlign::Right);
    b.field(QString(), 8, FieldAlign::Right);
    return b.out;
}
