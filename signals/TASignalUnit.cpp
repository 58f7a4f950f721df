/*
 * Keeps the client's analog signal list in step with the server and turns each signal's state into
 * movie variables. handleMessage decodes the 'W','A' messages: definitions go through define, and
 * value updates go through update. update compares the new value, raw value, pseudo mode and
 * status with the stored ones; on a change or a forced refresh, writeElements writes the value
 * text, unit and display code into each bound movie element. Query rows, query times and
 * information records are decoded into the records of SignalPorts.h and handed to the wired ports;
 * an information reply goes first to an open dialog, then to a queued screen-frame request, then
 * to the information window. The send methods build outgoing 'W','A' requests, and the list hooks
 * detach dialogs from the outputs before signals go away.
 */
#include "signals/TASignalUnit.h"

#include "app/ClientLog.h"
#include "app/ReadConfUnit.h"
#include "link/Dispatcher.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"
#include "link/SessionState.h"
#include "schema/FlashLevelsUnit.h"
#include "schema/MoviePlayer.h"
#include "signals/AOutputUnit.h"
#include "signals/SignalText.h"
#include "signals/TIdUnit.h"

#include <QStringList>

#include <cstring>

namespace {

// Number of trendTick calls a trend symbol stays shown after an update sets it; when the countdown
// reaches zero, a refresh writes the value without it.
constexpr int TrendTicks = 12;

// With a configuration wired, its strings are returned even when empty, and an empty one is later
// left out of the text; otherwise the static "^" and "v" are returned.
const QString &trendSymbol(const SignalWiring &w, bool up)
{
    static const QString defaultUp = QStringLiteral("^");
    static const QString defaultDown = QStringLiteral("v");
    if (w.config)
        return up ? w.config->AnalogTrendUp : w.config->AnalogTrendDown;
    return up ? defaultUp : defaultDown;
}

// A default-constructed TimeFormats stands in when none is wired, so time values still get a text.
const TimeFormats &formatsOf(const SignalWiring &w)
{
    static const TimeFormats defaults;
    return w.timeFormats ? *w.timeFormats : defaults;
}

// One text of the given parts in a single allocation.
QString joined(const char16_t *number, int n, const QString *unit, const QString *symbol)
{
    // The length is counted first so the result is allocated once and filled by memcpy; each
    // present part adds a space and its characters. Example: number "2.5" (3), unit "kV" (1+2) and
    // symbol "^" (1+1) give 8 characters, "2.5 kV ^".
    qsizetype total = n;
    if (unit)
        total += 1 + unit->size();
    if (symbol)
        total += 1 + symbol->size();
    // Leaving the string uninitialized is fine because every character up to total is written
    // below.
    QString out(total, Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    std::memcpy(p, number, size_t(n) * sizeof(char16_t));
    p += n;
    if (unit) {
        *p++ = u' ';
        std::memcpy(p, reinterpret_cast<const char16_t *>(unit->constData()), size_t(unit->size()) * sizeof(char16_t));
        p += unit->size();
    }
    if (symbol) {
        *p++ = u' ';
        std::memcpy(p, reinterpret_cast<const char16_t *>(symbol->constData()), size_t(symbol->size()) * sizeof(char16_t));
    }
    return out;
}

} // namespace

// The wiring is held by reference, so it has to outlive the list.
TASignalList::TASignalList(SignalWiring &wiring)
    : SignalList<TASignal>(SignalKind::Analog, QStringLiteral("TASignalUnit: add ")), m_wiring(wiring)
{
}

TASignalList::~TASignalList()
{
    // The outputs may outlive this list: they must not keep the dialogs freed with it.
    if (m_wiring.outputs) {
        // Only signals whose dialog was opened carry one; each is detached from the outputs before
        // the signals free them.
        for (const auto &s : *this)
            if (s->dialog)
                m_wiring.outputs->forgetDialog(s->dialog.get());
    }
}

// ---------------------------------------------------------------------------------
// Messages from the server

void TASignalList::handleMessage(MessageReader &r)
{
    // Any std::exception thrown while reading or applying a message ends that message; fields read
    // so far are dropped and a level 0 line is logged.
    try {
        const char sub = r.readChar();
        switch (sub) {
        // Value update with index, four value bytes, status, pseudo mode and output index. The
        // signal is looked up before the prefetches, so an unknown index returns at once.
        case 'a': {
            const int index = r.readUWord();
            const char *bytes = r.readRaw(4);
            const quint16 status = r.readUWord();
            const quint16 pseudoMode = r.readUWord();
            const qint16 outputIndex = r.readWord();
            TASignal *s = at(index);
            if (!s)
                return;
#if defined(__GNUC__) || defined(__clang__)
            // The record's first lines and, from the last update, its elements: the
            // memory accesses start together instead of one after the other.
            __builtin_prefetch(reinterpret_cast<const char *>(s) + 64);
            __builtin_prefetch(reinterpret_cast<const char *>(s) + 128);
            // m_elementHints holds, per index, the first two element pointers from the signal's
            // binding cache at its last update; prefetching them overlaps those loads with the
            // work before writeElements.
            if (unsigned(index) < m_elementHints.size()) {
                __builtin_prefetch(m_elementHints[size_t(index)].first[0]);
                __builtin_prefetch(m_elementHints[size_t(index)].first[1]);
            }
#endif
            // Updates for a slot that was never defined are dropped.
            if (!s->defined)
                return;
            float value;
            // The same four bytes give the float in native byte order and, assembled
            // little-endian, the raw integer used when the status marks the value as a time.
            std::memcpy(&value, bytes, 4);
            const auto *u = reinterpret_cast<const uint8_t *>(bytes);
            const qint32 raw = qint32(uint32_t(u[0]) | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16)
                                      | (uint32_t(u[3]) << 24));
            // alwaysSendUnit is true here, so whenever this update writes, every element without
            // the unit in its value gets its unit variable again.
            update(*s, status, value, raw, pseudoMode, false, true);
            // The output index is stored after update and does not by itself cause a movie write.
            s->outputIndex = outputIndex;
            // The hint table grows to the list size on first need; the second check covers an
            // index still past that size.
            if (unsigned(index) >= m_elementHints.size())
                m_elementHints.resize(size_t(size()));
            if (unsigned(index) < m_elementHints.size())
                m_elementHints[size_t(index)] = {{s->bindingCache.first[0], s->bindingCache.first[1]}};
            return;
        }
        // Start of a list load with the announced count; with debug on, the count and the
        // resulting list size are logged.
        case 'n': {
            const int count = r.readUWord();
            startLoading(count);
            if (m_wiring.debug())
                m_wiring.logLine(2, QStringLiteral("TASignalUnit: ") + QString::number(count) + u' '
                                        + QString::number(size()));
            return;
        }
        // Full definition: every field is read before define runs, so the lambda only moves the
        // values in; only this path sets fullDefinition.
        case 'x': {
            const int index = r.readUWord();
            TId id = readId(r);
            QString unit = r.readString();
            const quint16 measurementAllowed = r.readUWord();
            const quint16 priority = r.readUWord();
            const qint16 digits = r.readWord();
            const bool calculated = r.readByte() == 1;
            const float scaleLow = r.readSingle();
            const float scaleHigh = r.readSingle();
            const qint16 outputIndex = r.readWord();
            const float deadband = r.readSingle();
            const float alarmMin = r.readSingle();
            const float alarmMax = r.readSingle();
            const float criticalMin = r.readSingle();
            const float criticalMax = r.readSingle();
            QString bay = r.readString();
            QString voltageClass = r.readString();
            QString unitText = r.readString();
            const quint16 pseudoMode = r.readUWord();
            define(index, [&](TASignal &s) {
                s.id = std::move(id);
                s.unit = std::move(unit);
                s.measurementAllowed = measurementAllowed;
                s.priority = priority;
                s.digits = digits;
                s.calculated = calculated;
                s.scaleLow = scaleLow;
                s.scaleHigh = scaleHigh;
                s.outputIndex = outputIndex;
                s.deadband = deadband;
                s.alarmMin = alarmMin;
                s.alarmMax = alarmMax;
                s.criticalMin = criticalMin;
                s.criticalMax = criticalMax;
                s.bay = std::move(bay);
                s.voltageClass = std::move(voltageClass);
                s.unitText = std::move(unitText);
                s.pseudoMode = pseudoMode;
                s.fullDefinition = true;
            });
            return;
        }
        // Shorter definition: unused fields are still read to keep the reader in position; scale,
        // output index, bay, texts and pseudo mode are not touched by the lambda.
        case 'g': {
            const int index = r.readUWord();
            TId id = readId(r);
            r.readSingle();  // not used
            const float deadband = r.readSingle();
            const float alarmMin = r.readSingle();
            const float alarmMax = r.readSingle();
            const float criticalMin = r.readSingle();
            const float criticalMax = r.readSingle();
            QString unit = r.readString();
            r.readString();  // not used
            r.readSingle();
            r.readSingle();
            const quint16 measurementAllowed = r.readUWord();
            r.readUWord();
            r.readUWord();
            const quint16 priority = r.readUWord();
            const qint16 digits = r.readWord();
            r.readUWord();  // ignored
            const bool calculated = r.readByte() == 1;
            define(index, [&](TASignal &s) {
                s.id = std::move(id);
                s.deadband = deadband;
                s.alarmMin = alarmMin;
                s.alarmMax = alarmMax;
                s.criticalMin = criticalMin;
                s.criticalMax = criticalMax;
                s.unit = std::move(unit);
                s.measurementAllowed = measurementAllowed;
                s.priority = priority;
                s.digits = digits;
                s.calculated = calculated;
            });
            return;
        }
        case 'd': {
            const int index = r.readUWord();
            remove(index);
            return;
        }
        // Update compares neither the measurement-allowed flag nor anything derived from it, so a
        // forced refresh is needed to recompute the measurement-forbidden bit of the display code;
        // an open dialog also updates its button caption.
        case '1': {
            const int index = r.readUWord();
            const quint16 allowed = r.readUWord();
            TASignal *s = at(index);
            if (!s)
                return;
            s->measurementAllowed = allowed;
            refresh(*s, false);
            if (s->dialog)
                s->dialog->setMeasurementAllowed(allowed != 0);
            return;
        }
        // Its word is read and ignored.
        case 'c':
            r.readUWord();
            return;
        // Query time of an analog result row; false marks it as not digital.
        case 'b': {
            const quint16 row = r.readUWord();
            const vantatime time = readTime(r);
            if (m_wiring.queries)
                m_wiring.queries->setQueryTime(false, row, time);
            return;
        }
        case 'l':
            handleQueryRow(r);
            return;
        case 'o':
            handleInformation(r);
            return;
        // Other sub-codes are ignored.
        default:
            return;
        }
    } catch (const std::exception &e) {
        m_wiring.logLine(0, QStringLiteral("EXCEPT #1001 ") + QString::fromUtf8(e.what()));
    }
}

QString TASignalList::readQueryComment(MessageReader &r)
{
    // A leading 0xFE byte means no comment and stays consumed; otherwise the reader is rewound and
    // that byte is read again as part of the count word. A count outside 1..6 gives an empty
    // comment with only the count consumed. Example: count 2 with "a" and "b" gives "a; b".
    const int pos = r.pos();
    if (r.readByte() == 0xFE)
        return QString();
    r.seek(pos);
    const int n = r.readUWord();
    if (n < 1 || n > 6)
        return QString();
    QStringList parts;
    parts.reserve(n);
    for (int i = 0; i < n; ++i)
        parts << r.readString();
    return parts.join(QStringLiteral("; "));
}

void TASignalList::handleQueryRow(MessageReader &r)
{
    AnalogQueryRow row;
    row.row = r.readUWord();
    row.id = readId(r);
    row.station = r.readString();
    row.value = r.readSingle();
    row.normalValue = r.readSingle();
    // The two words after the normal value are read only to skip them.
    r.readUWord();
    r.readUWord();
    row.status = r.readUWord();
    row.kind = r.readUWord();
    row.calculated = r.readByte() != 0;
    // The comment is present only from protocol version 2; without a version nothing is read and
    // the comment stays empty.
    if (m_wiring.version && m_wiring.version->ProtVersionToUse >= 2)
        row.comment = readQueryComment(r);
    // Priority, bay and voltage class come only from servers at 5280010 or above; otherwise the
    // row keeps -1 and "?".
    if (m_wiring.version && m_wiring.version->serverVersionNumber >= 5280010) {
        row.priority = r.readUWord();
        row.bay = r.readString();
        row.voltageClass = r.readString();
    }
    // The kind selects one of the operator's five analog texts; another kind has no
    // text of its own and is shown as its number.
    if (row.kind < OperatorSettings::AnalogTextCount && m_wiring.settings)
        row.kindText = m_wiring.settings->analogTexts[row.kind];
    else if (row.kind >= OperatorSettings::AnalogTextCount)
        row.kindText = QString::number(row.kind);
    // A kind inside the range with no settings wired leaves kindText empty; without a wired sink
    // the decoded row is dropped.
    if (m_wiring.queries)
        m_wiring.queries->addAnalogRow(row);
}

void TASignalList::handleInformation(MessageReader &r)
{
    // Every field, reserved ones included, is read in wire order before the record is routed; the
    // numbered steps below pick exactly one destination.
    AnalogInfoRecord rec;
    rec.number = r.readInt();
    rec.stationId = r.readInt();
    rec.groupId = r.readInt();
    rec.name = r.readString();
    rec.reserved1 = r.readUWord();
    rec.reserved2 = r.readSingle();
    rec.deadband = r.readSingle();
    rec.alarmMin = r.readSingle();
    rec.alarmMax = r.readSingle();
    rec.criticalMin = r.readSingle();
    rec.criticalMax = r.readSingle();
    rec.unit = r.readString();
    rec.protectionType = r.readString();
    rec.reserved3 = r.readSingle();
    rec.transformerNominalCurrent = r.readSingle();
    rec.saveEvents = r.readUWord();
    rec.periodicalSaveInterval = r.readUWord();
    rec.periodicalSave = r.readUWord();
    rec.priority = r.readUWord();
    rec.precision = r.readUWord();
    rec.digits = r.readUWord();
    rec.zeroLevel = r.readSingle();
    rec.scaleLow = r.readSingle();
    rec.scaleHigh = r.readSingle();
    rec.status = r.readUWord();
    rec.atObject = r.readInt();
    rec.atController = r.readInt();
    rec.pseudoMode = r.readUWord();
    rec.lastChanged = readTime(r);
    rec.lastControlled = readTime(r);
    rec.alarm = r.readByte();

    // 1. An open dialog that did not ask for the information is refreshed instead.
    for (const auto &p : *this) {
        TASignal &s = *p;
        // Only the first signal with the record's number and a dialog not awaiting information
        // counts. The record is consumed here even when that dialog is hidden, and a visible
        // dialog is reopened, which refreshes it.
        if (s.id.number != rec.number || !s.dialog || s.dialog->informationRequested())
            continue;
        if (s.dialog->isVisible() && m_wiring.analogDialogs)
            m_wiring.analogDialogs->openDialog(s);
        return;
    }
    // 2. A screen-frame value request for this number.
    for (auto it = m_screenRequests.begin(); it != m_screenRequests.end(); ++it) {
        // Requests are matched oldest first. k 4 answers with the low scale and k 5 with the high
        // scale, both as shortest text; any other k gets an empty text. Example: scaleHigh 250
        // with k 5 sets the variable to "250".
        if (it->number != rec.number)
            continue;
        const QString value = it->k == 4 ? SignalText::shortest(rec.scaleLow)
                            : it->k == 5 ? SignalText::shortest(rec.scaleHigh)
                                         : QString();
        // The path is copied before erase, which invalidates the iterator.
        const QString variable = it->variable;
        m_screenRequests.erase(it);
        if (m_wiring.player)
            m_wiring.player->setVariable(variable, value);
        return;
    }
    // 3. The information window.
    if (m_wiring.analogDialogs)
        m_wiring.analogDialogs->showInformation(rec);
}

// ---------------------------------------------------------------------------------
// Update algorithm

quint16 TASignalList::displayBits(const TASignal &s, quint16 status)
{
    // Status is masked to the bits the display uses. Invalid or NotTopical without a communication
    // error adds that bit, and a forbidden measurement adds MeasurementForbidden.
    quint16 d = status & 0x9E1E;
    if ((status & (TASignal::Invalid | TASignal::NotTopical)) && !(status & TASignal::CommunicationError))
        d |= TASignal::CommunicationError;
    if (s.measurementAllowed == 0)
        d |= TASignal::MeasurementForbidden;
    return d;
}

int TASignalList::displayCode(const TASignal &s, quint16 d)
{
    // The limit state gives the base value: critical 2, checked before high 3, then low 1, else 0.
    // Each flag then adds its own value. Example: LimitHigh, not Topical, measurement forbidden,
    // pseudo mode 1 and nothing else give 3 + 16 + 4 + 32 = 55.
    int c = (d & TASignal::LimitCritical) ? 2 : (d & TASignal::LimitHigh) ? 3 : (d & TASignal::LimitLow) ? 1 : 0;
    if (d & TASignal::MeasurementForbidden)
        c += 16;
    if (!(d & TASignal::Topical))
        c += 4;
    if (s.pseudoMode < 2)
        c += 32;
    if (d & TASignal::CommunicationError)
        c += 8;
    if (s.status & TASignal::Invalid)
        c += 64;
    if (d & TASignal::NotTopical)
        c += 128;
    return c;
}

QString TASignalList::valueText(const TASignal &s, bool withUnit)
{
    // Example: value 2.5 with 1 digit and unit "A" gives "2.5 A"; with withUnit false or an empty
    // unit the text is only "2.5".
    char16_t buf[SignalText::FixedBufferSize];
    const int n = SignalText::writeFixed(s.value, s.digits, buf);
    return joined(buf, n, withUnit && !s.unit.isEmpty() ? &s.unit : nullptr, nullptr);
}

QString TASignalList::timeValueText(qint32 rawValue, const TimeFormats &formats)
{
    // The raw value counts seconds from the start of 2000-01-01 on the day scale dayNumber uses;
    // 3600 is one hour past it. The base is computed once.
    static const qint64 base = vantatime::dayNumber(2000, 1, 1) * 86400;
    vantatime t;
    t.fromSeconds(base + rawValue);
    const QString time = t.timeText(formats, false, false);
    const QString date = t.dateText(formats);
    // Time and date are joined by one space in the order the formats ask for.
    return formats.timeFirst() ? time + u' ' + date : date + u' ' + time;
}

void TASignalList::update(TASignal &s, quint16 status, float value, qint32 rawValue, quint16 pseudoMode, bool forced,
                          bool alwaysSendUnit)
{
    // Each input is compared with the stored one, and any difference is stored and marks a change.
    // Because NaN never equals itself, a NaN value always counts as changed.
    bool changed = false;
    if (value != s.value) {
        s.value = value;
        changed = true;
    }
    if (pseudoMode != s.pseudoMode) {
        s.pseudoMode = pseudoMode;
        changed = true;
    }
    // The raw value is taken only when the new status carries all ValueIsTime bits and the raw
    // value is positive; otherwise the stored one stays.
    if (rawValue != s.rawValue && (status & TASignal::ValueIsTime) == TASignal::ValueIsTime && rawValue > 0) {
        s.rawValue = rawValue;
        changed = true;
    }
    if (status != s.status) {
        s.status = status;
        changed = true;
    }
    // A pending refresh is consumed by this call and turns it into a forced write.
    if (s.refreshPending) {
        s.refreshPending = false;
        forced = true;
    }
    if (!changed && !forced)
        return;
    writeElements(s, displayBits(s, status), forced, alwaysSendUnit);
}

void TASignalList::writeElements(TASignal &s, quint16 d, bool forced, bool alwaysSendUnit)
{
    // Without bindings there are no elements to write, so the trend countdown and the alarm calls
    // are skipped as well.
    FlashLevels *bindings = m_wiring.bindings;
    if (!bindings)
        return;
    // Without a player the loop still runs, and unitSent and lastCode are updated as if the
    // variables were written.
    MoviePlayer *player = m_wiring.player;
    const bool debug = m_wiring.debug();
    const int c = displayCode(s, d);
    const bool isTime = (d & TASignal::ValueIsTime) == TASignal::ValueIsTime;

    // Texts built on first need and shared by all elements of the signal.
    QString plainText;
    QString unitText;   // value with unit (and trend symbol)
    bool havePlain = false;
    bool haveUnitText = false;
    int alarmEntries = 0;

    // For each entry that forEachActive yields for the signal number: alarm entries are only
    // counted, chart entries are skipped, and the rest get value, unit and code variables.
    bindings->forEachActive(s.id.number, s.bindingCache, [&](BindingEntry &e) {
        if (e.elementKind() == BindingEntry::AlarmEntry) {
            ++alarmEntries;
            return;
        }
        if (e.elementKind() == BindingEntry::ChartEntry)
            return;
        const QString *text;
        // Time values and elements that show the unit separately share the plain text; only the
        // value-with-unit text carries the trend symbol.
        if (isTime || !e.unitInValue) {
            if (!havePlain) {
                plainText = isTime ? timeValueText(s.rawValue, formatsOf(m_wiring)) : valueText(s, false);
                havePlain = true;
            }
            text = &plainText;
        } else {
            if (!haveUnitText) {
                // The trend symbol: decided once per update, so every element of the
                // signal shows the same text and the countdown runs once.
                const QString *symbol = nullptr;
                // A nonzero countdown, idle at -1 or still running, restarts: it becomes 12 with a
                // symbol when a trend bit is set, else -1 with none. Zero means trendTick's
                // refresh just ran it out, so no symbol is written. Example: TrendUp sets 12;
                // after 12 ticks the count is 0, and the refresh writes no symbol and leaves -1.
                if (s.trendCountdown != 0) {
                    s.trendCountdown = -1;
                    if (d & TASignal::TrendDown) {
                        s.trendCountdown = TrendTicks;
                        symbol = &trendSymbol(m_wiring, false);
                    } else if (d & TASignal::TrendUp) {
                        s.trendCountdown = TrendTicks;
                        symbol = &trendSymbol(m_wiring, true);
                    }
                } else {
                    s.status &= quint16(~TASignal::ValueIsTime);
                    s.trendCountdown = -1;
                }
                char16_t buf[SignalText::FixedBufferSize];
                const int n = SignalText::writeFixed(s.value, s.digits, buf);
                unitText = joined(buf, n, s.unit.isEmpty() ? nullptr : &s.unit,
                                  symbol && !symbol->isEmpty() ? symbol : nullptr);
                haveUnitText = true;
            }
            text = &unitText;
        }
        if (player)
            player->setVariable(e.valueVariable(), *text);
        // Unit variables go only to elements without the unit in the value, on their first write
        // or on every write when alwaysSendUnit is set.
        if (!e.unitInValue && (!e.unitSent || alwaysSendUnit)) {
            if (player)
                player->setVariable(e.unitVariable(), s.unit);
            e.unitSent = true;
        }
        // The code variable is written when it was never written, when it changed, or when the
        // write is forced; with debug on, log lines come before and after the write.
        if (e.lastCode == -1 || e.lastCode != c || forced) {
            if (debug)
                m_wiring.logLine(2, e.path() + QStringLiteral(" : ") + QString::number(c));
            if (player)
                player->setVariable(e.codeVariable(), SignalText::code(c));
            if (debug)
                m_wiring.logLine(2, e.path() + QStringLiteral(" : ") + QString::number(c) + QStringLiteral(" OK"));
            e.lastCode = c;
        }
    });

    // Alarm entries after the movie writes: the alarm model may unbind entries.
    if (m_wiring.alarms)
        for (int i = 0; i < alarmEntries; ++i)
            m_wiring.alarms->signalChanged(s);
}

void TASignalList::refresh(TASignal &s, bool unitOnce)
{
    // A forced update with the stored values; unitOnce false means the unit variable of every such
    // element is written again.
    update(s, s.status, s.value, s.rawValue, s.pseudoMode, true, !unitOnce);
}

void TASignalList::refreshAll(bool unitOnce)
{
    for (const auto &s : *this)
        refresh(*s, unitOnce);
}

void TASignalList::refreshNumber(qint32 number)
{
    // With unitOnce true, units go only to elements that have not received theirs yet.
    for (auto *s : allWithNumber(number))
        refresh(*s, true);
}

void TASignalList::trendTick()
{
    // A countdown of -1 means no symbol is shown. Each call counts the others down, and only a
    // count reaching exactly 0 refreshes the signal, which drops the symbol and sets -1.
    for (const auto &p : *this) {
        TASignal &s = *p;
        if (s.trendCountdown == -1)
            continue;
        --s.trendCountdown;
        if (s.trendCountdown == 0)
            refresh(s, false);
    }
}

// ---------------------------------------------------------------------------------
// Screen-frame value requests

bool TASignalList::requestScreenValue(qint32 number, int k, const QString &variablePath)
{
    // The number must belong to a known signal; otherwise a level 1 line is logged, false is
    // returned and nothing is queued or sent.
    const TASignal *s = withNumber(number);
    if (!s) {
        m_wiring.logLine(1, QStringLiteral("sendINF%1: no analog signal %2").arg(k).arg(number));
        return false;
    }
    // The queue is bounded: at MaxScreenRequests the oldest request is logged and dropped, so
    // unanswered requests cannot grow it.
    if (int(m_screenRequests.size()) >= MaxScreenRequests) {
        m_wiring.logLine(1, QStringLiteral("sendINF: request for ") + m_screenRequests.front().variable
                                + QStringLiteral(" dropped, no reply"));
        m_screenRequests.pop_front();
    }
    m_screenRequests.push_back({number, k, variablePath});
    // The reply arrives as 'o' and is matched in handleInformation. There, an open dialog of the
    // same number that is not awaiting information takes it first and leaves the request queued.
    sendInfoRequest(*s);
    return true;
}

// ---------------------------------------------------------------------------------
// Messages to the server

void TASignalList::sendPseudoToggle(const TASignal &s)
{
    // Pseudo mode toggle of the signal, keyed by its list index.
    m_wiring.send(MessageWriter{'W', 'A', 'p'}.writeWord(s.index));
}

void TASignalList::sendFieldRequest(const TASignal &s)
{
    // Field request keyed by the signal number, not its list index.
    m_wiring.send(MessageWriter{'W', 'A', 'i'}.writeInt(s.id.number));
}

void TASignalList::sendMeasurementRequest(const TASignal &s, bool fromMemory)
{
    // fromMemory is sent as one byte, 1 or 0.
    m_wiring.send(MessageWriter{'W', 'A', 's'}.writeWord(s.index).writeByte(fromMemory ? 1 : 0));
}

void TASignalList::sendBoundaries(const TASignal &s)
{
    // The limits go out in this order: deadband, alarm max, alarm min, critical max, critical min.
    m_wiring.send(MessageWriter{'W', 'A', 'b'}
                      .writeWord(s.index)
                      .writeSingle(s.deadband)
                      .writeSingle(s.alarmMax)
                      .writeSingle(s.alarmMin)
                      .writeSingle(s.criticalMax)
                      .writeSingle(s.criticalMin));
}

void TASignalList::sendMeasurementToggle(const TASignal &s)
{
    // The request asks for the opposite of the current state: allowed (nonzero) sends 0, forbidden
    // sends 1. This call leaves the stored flag alone; a '1' message changes it.
    m_wiring.send(MessageWriter{'W', 'A', '1'}.writeWord(s.index).writeWord(s.measurementAllowed == 0 ? 1 : 0));
}

void TASignalList::sendInfoRequest(const TASignal &s)
{
    m_wiring.send(MessageWriter{'W', 'A', 'e'}.writeWord(s.index));
}

void TASignalList::sendQueryMeasurement(bool allow)
{
    // One word, 1 to allow and 0 to forbid.
    m_wiring.send(MessageWriter{'W', 'A', char(0xDC)}.writeWord(allow ? 1 : 0));
}

QByteArray TASignalList::queryMessage(char family, quint16 queryNumber, qint32 reserved, qint32 stationId,
                                      qint32 groupId, quint16 priority, quint16 filterBits,
                                      const QString &extraFilters)
{
    // The caller supplies the second byte; the message is returned, not sent.
    MessageWriter w{'W', family, 'f'};
    w.writeWord(queryNumber)
        .writeInt(reserved)
        .writeInt(stationId)
        .writeInt(groupId)
        .writeWord(priority)
        .writeWord(filterBits)
        .writeString(extraFilters);
    return w.bytes();
}

// ---------------------------------------------------------------------------------
// List hooks

void TASignalList::forgetDialog(TASignal &s)
{
    // The outputs drop their pointer to the dialog before it is freed with the signal or the list.
    if (s.dialog && m_wiring.outputs)
        m_wiring.outputs->forgetDialog(s.dialog.get());
}

void TASignalList::aboutToClear()
{
    // Every dialog is detached and pending screen requests are discarded.
    for (const auto &s : *this)
        forgetDialog(*s);
    m_screenRequests.clear();
}

void TASignalList::aboutToRemove(TASignal &s)
{
    forgetDialog(s);
    // The outputs hear of the removed index after the dialog has been detached.
    if (m_wiring.outputs)
        m_wiring.outputs->analogSignalRemoved(s.index);
}
