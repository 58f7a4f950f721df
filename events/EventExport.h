#pragma once

#include "output/ExportFile.h"

#include <QString>

struct Event;
class TextTable;
class TimeFormats;

// The one-line text form of an event in list exports: padded (CSV file: fields padded
// to their widths, a blank after every ";") or compact (spreadsheet: no padding). The
// time and date columns follow the configured order (time first or date first).
QString eventLine(const Event &event, ExportForm form, const TimeFormats &formats);
// The header line of an event export, from the text table.
QString eventHeaderLine(ExportForm form, const TimeFormats &formats, const TextTable &texts);
