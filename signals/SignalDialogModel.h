#pragma once

#include "signals/SignalPorts.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <functional>

class groupClass;
class TimeFormats;

// What the analog signal dialog and its information window compute, apart from any
// widget: the information lines, typed numbers and the key filter of the boundary edits.
namespace SignalDialogModel {

using Texts = std::function<QString(int index)>;

// The information window's lines, in the order shown (label, ": ", value). Lines 4-8
// (limits and dead band) use `digits` decimals; the protection type and the nominal
// current are built but not shown.
QStringList analogInformationLines(const AnalogInfoRecord &record, int digits, const Texts &texts,
                                   const groupClass *stations, const groupClass *groups,
                                   const TimeFormats *formats);

// A number typed by the operator: "." and "," (and the system's decimal separator)
// all mean the decimal point; no thousands separators; surrounding blanks allowed.
// Returns false (and an error text) for anything else, also for values that do not fit
// a single or are not finite.
bool parseTypedNumber(const QString &text, float &value, QString *error = nullptr);

// The key filter of the boundary edits: digits, backspace, ',', '-' and '.' pass; a
// separator only while the text has none.
bool boundaryKeyAccepted(const QString &current, QChar key);

} // namespace SignalDialogModel
