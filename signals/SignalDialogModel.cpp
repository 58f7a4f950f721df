/*
 * Widget-free helpers for the analog signal dialog. analogInformationLines turns an
 * AnalogInfoRecord into labelled text lines, parseTypedNumber turns operator input into a float,
 * and boundaryKeyAccepted filters keystrokes. They share no state. Texts, station and group lists
 * and time formats are passed in, and any of them may be absent; then the matching label or value
 * is empty.
 */
#include "signals/SignalDialogModel.h"

#include "signals/GroupUnit.h"
#include "signals/SignalText.h"
#include "signals/SignalTextIndex.h"
#include "signals/vantatime.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace SignalDialogModel {

using namespace SignalTextIndex;

QStringList analogInformationLines(const AnalogInfoRecord &r, int digits, const Texts &texts,
                                   const groupClass *stations, const groupClass *groups, const TimeFormats *formats)
{
    // Without texts every label is empty, so each line still reads ": value".
    const auto t = [&](int index) { return texts ? texts(index) : QString(); };
    const auto yesNo = [&](bool yes) { return t(yes ? TextYes : TextNo); };
    const auto fixed = [&](float v) { return SignalText::fixed(v, digits); };
    const auto time = [&](const vantatime &v) { return formats ? v.dateTimeText(*formats, false, false) : QString(); };
    // Filled by index and then copied out in display order below.
    QString line[30];
    const auto set = [&](int n, int label, const QString &value) { line[n] = t(label) + QStringLiteral(": ") + value; };
    set(0, TextId, QString::number(r.number));
    set(1, TextSubstation, stations ? stations->nameOf(r.stationId) : QString());
    set(2, TextUserGroup, groups ? groups->nameOf(r.groupId) : QString());
    set(3, TextName, r.name);
    set(4, TextCritMax, fixed(r.criticalMax));
    set(5, TextAlarmMax, fixed(r.alarmMax));
    set(6, TextDeadband, fixed(r.deadband));
    set(7, TextAlarmMin, fixed(r.alarmMin));
    set(8, TextCritMin, fixed(r.criticalMin));
    set(9, TextUnit, r.unit);
    set(10, TextProtection, r.protectionType);
    set(11, TextNominalCurrent, SignalText::shortest(r.transformerNominalCurrent));
    set(12, TextSaveEvents, yesNo(r.saveEvents != 0));
    set(13, TextSaveInterval, QString::number(qRound(r.periodicalSaveInterval / 60.0)));
    set(14, TextPeriodicalSave, yesNo(r.periodicalSave != 0));
    set(15, TextPriority, QString::number(r.priority));
    set(16, TextPrecision, QString::number(r.precision));
    set(17, TextDigits, QString::number(r.digits));
    set(18, TextZeroLevel, SignalText::shortest(r.zeroLevel));
    set(19, TextLowScale, SignalText::shortest(r.scaleLow));
    set(20, TextHighScale, SignalText::shortest(r.scaleHigh));
    set(21, TextCommunicationError, yesNo(r.status & 0x0002));
    set(22, TextNotTopical, yesNo(r.status & 0x8000));
    set(23, TextInvalid, yesNo(r.status & 0x0200));
    set(24, TextAtObject, QString::number(r.atObject));
    set(25, TextAtController, QString::number(r.atController));
    set(26, TextPseudo, yesNo(r.pseudoMode == 0));
    set(27, TextLastChanged, time(r.lastChanged));
    set(28, TextLastControlled, time(r.lastControlled));
    // This label is fixed text rather than taken from texts, and only bit 0x01 of the alarm field
    // counts.
    line[29] = QStringLiteral("Alarm: ") + yesNo(r.alarm & 0x01);
    QStringList out;
    for (int n : {0, 1, 2, 3, 18, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29})
        out << line[n];
    return out;
}

bool parseTypedNumber(const QString &text, float &value, QString *error)
{
    QString s = text.trimmed();
    const QString systemPoint = QLocale::system().decimalPoint();
    // The system separator is turned into a point first and the comma after it, so with a ","
    // system separator " 12,5 " becomes "12.5" and reads 12.5.
    if (!systemPoint.isEmpty() && systemPoint != QLatin1String("."))
        s.replace(systemPoint, QStringLiteral("."));
    s.replace(u',', u'.');
    bool ok = false;
    QLocale c = QLocale::c();
    // Commas have already become points at this step, so "1,000" reads as 1.0, while "1.000,5"
    // becomes "1.000.5" and fails.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    // Empty or blank text leaves ok false, so it is rejected rather than read as 0.
    const double d = s.isEmpty() ? 0 : c.toDouble(s, &ok);
    // A double such as 1e39 is finite but larger than any float, so it fails here instead of
    // turning into infinity at the cast.
    if (!ok || !std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max())) {
        if (error)
            *error = QStringLiteral("'%1' is not a valid floating point value").arg(text);
        return false;
    }
    // The cast rounds to the nearest float, so 0.1 is not held exactly.
    value = float(d);
    return true;
}

bool boundaryKeyAccepted(const QString &current, QChar key)
{
    // A minus passes at any position and any number of times; only the separators are limited.
    if (key.isDigit() || key == u'\b' || key == u'-')
        return true;
    // Either separator blocks both, so after "1,5" a '.' is refused.
    if (key == u',' || key == u'.')
        return !current.contains(u',') && !current.contains(u'.');
    // Letters, '+' and 'e' are all refused, so exponent notation cannot be typed.
    return false;
}

} // namespace SignalDialogModel
