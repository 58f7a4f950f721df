#pragma once

#include "signals/TimeInputParts.h"

#include <QLineEdit>

// An edit box holding one time value: it shows the value as the configured date-time
// text without milliseconds and markers ("24.12.07 10:30:00" under
// "DD.NN.YY hh:mm:ss.ccc"), and reads what the operator types back when the field is
// left or Return is pressed: six numbers separated by one character each, assigned to
// the format's codes in order (see vantatime::parseTyped). A text that does not give
// an existing date and time (too few numbers, 31 February, hour 24) is refused: the
// field shows its previous value again and the refusal goes to the error log at the
// debug level. In whole-hour mode typed minutes and seconds become 0.
//
// Usage:
//     field->setTimeFormats(context.timeFormats);
//     field->setErrorLog([&](int level, const QString &line) { log.log(level, line); });
//     field->set(captionText, start, /*wholeHour=*/false);
//     connect(field, &TVantaTimeTextField::timeChanged, this, [&] { use(field->time()); });
class TVantaTimeTextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit TVantaTimeTextField(QWidget *parent = nullptr);

    void setTimeFormats(const TimeFormats &formats);
    const TimeFormats &timeFormats() const { return m_formats; }
    // Unexpected failures as "EXCEPT #0012 " + reason at level 0; refused input at level 2.
    void setErrorLog(TimeInputErrorLog log) { m_errorLog = std::move(log); }

    // Stores the whole-hour flag, enables the field, keeps a copy of the time and shows
    // it. The caption becomes the field's tool tip and accessible name.
    void set(const QString &caption, const vantatime &time, bool wholeHour);
    // Replaces the kept time by a copy and shows it (no timeChanged).
    void setTime(const vantatime &time);
    const vantatime &time() const { return m_time; }
    bool wholeHour() const { return m_wholeHour; }
    void setWholeHour(bool wholeHour) { m_wholeHour = wholeHour; }

    // The kept time as the field shows it.
    QString timeText() const;
    // Reads the current text back now (what leaving the field does). True when the
    // text gave a new time; false when it was refused and the old text is back.
    bool readTyped();

signals:
    // The operator typed a time that was taken.
    void timeChanged();

private:
    void logLine(int level, const QString &text) const;

    TimeFormats m_formats;
    TimeInputErrorLog m_errorLog;
    vantatime m_time;
    bool m_wholeHour = false;
};
