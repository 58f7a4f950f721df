#pragma once

#include "signals/vantatime.h"

#include <QDateEdit>
#include <QTimeEdit>

// The start and end pickers of the table and trend windows: display formats from the
// operator's date and time formats, hints of the captions ("Begin", "End") and the
// unconverted format.
inline void applyPickerFormats(const TimeFormats &formats, const QString &startCaption, const QString &endCaption,
                               QDateEdit *startDate, QTimeEdit *startTime, QDateEdit *endDate, QTimeEdit *endTime)
{
    const QString date = TimeFormats::displayFormat(formats.dateFormat(), false);
    const QString time = TimeFormats::displayFormat(formats.timeFormat(), false);
    for (QDateEdit *d : {startDate, endDate})
        d->setDisplayFormat(date);
    for (QTimeEdit *t : {startTime, endTime})
        t->setDisplayFormat(time);
    startDate->setToolTip(startCaption + QLatin1Char(' ') + formats.dateFormat());
    startTime->setToolTip(startCaption + QLatin1Char(' ') + formats.timeFormat());
    endDate->setToolTip(endCaption + QLatin1Char(' ') + formats.dateFormat());
    endTime->setToolTip(endCaption + QLatin1Char(' ') + formats.timeFormat());
}
