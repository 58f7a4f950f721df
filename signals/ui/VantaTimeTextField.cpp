#include "signals/ui/VantaTimeTextField.h"

#include <exception>

TVantaTimeTextField::TVantaTimeTextField(QWidget *parent)
    : QLineEdit(parent)
{
    setText(timeText());
    connect(this, &QLineEdit::editingFinished, this, [this] { readTyped(); });
}

void TVantaTimeTextField::setTimeFormats(const TimeFormats &formats)
{
    m_formats = formats;
    setText(timeText());
}

void TVantaTimeTextField::set(const QString &caption, const vantatime &time, bool wholeHour)
{
    m_wholeHour = wholeHour;
    setEnabled(true);
    setToolTip(caption);
    setAccessibleName(caption);
    setTime(time);
}

void TVantaTimeTextField::setTime(const vantatime &time)
{
    m_time = time;
    setText(timeText());
}

QString TVantaTimeTextField::timeText() const
{
    // Without markers the date-time text starts with a blank where the markers would
    // stand; an edit box has no column to keep aligned, so it goes.
    QString text = m_time.dateTimeText(m_formats, false, false);
    if (text.startsWith(u' '))
        text.remove(0, 1);
    return text;
}

bool TVantaTimeTextField::readTyped()
{
    try {
        const QString typed = text();
        const QString shown = timeText();
        // Left without a change: keep the time as it is (with its milliseconds and markers).
        if (typed.trimmed() == shown.trimmed())
            return false;
        const std::optional<vantatime> parsed = vantatime::parseTyped(typed, m_formats, m_wholeHour);
        if (!parsed) {
            logLine(2, QStringLiteral("Time input refused: \"%1\" does not match \"%2\"")
                           .arg(typed, m_formats.dateTimeFormat()));
            setText(shown);
            return false;
        }
        m_time = *parsed;
        setText(timeText());
        emit timeChanged();
        return true;
    } catch (const std::exception &e) {
        logLine(0, QStringLiteral("EXCEPT #0012 ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logLine(0, QStringLiteral("EXCEPT #0012 unknown failure"));
    }
    setText(timeText());
    return false;
}

void TVantaTimeTextField::logLine(int level, const QString &text) const
{
    if (m_errorLog)
        m_errorLog(level, text);
}
