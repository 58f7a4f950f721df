#pragma once

#include "output/ExportFile.h"

#include <QString>

struct Event;
class TextTable;
class TimeFormats;
class vantatime;

// The one-line text form of an event in list exports: padded (CSV file: fields padded
// to their widths, a blank after every ";") or compact (spreadsheet: no padding). The
// time and date columns follow the configured order (time first or date first).
QString eventLine(const Event &event, ExportForm form, const TimeFormats &formats);
// The header line of an event export, from the text table.
QString eventHeaderLine(ExportForm form, const TimeFormats &formats, const TextTable &texts);

// The time columns that open a list's export line (events, alarms): the time's marker,
// then time, milliseconds and date in the configured order.
void exportStartTime(ExportLineBuilder &b, const vantatime &time, const TimeFormats &formats);
// The time columns that close it (an event's acknowledgement, an alarm's end): marker,
// time and date in the configured order; nothing for an empty time.
void exportEndTime(ExportLineBuilder &b, const vantatime &time, const TimeFormats &formats);
