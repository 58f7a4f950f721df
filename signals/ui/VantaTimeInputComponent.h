#pragma once

#include "signals/TimeInputParts.h"

#include <QObject>
#include <QPointer>

#include <functional>

class TVantaTimeInput;
class QWidget;

// Asks the operator for one time value in the modal dialog TVantaTimeInput and keeps
// it. A window that needs a time (the bound of a history, query, table or server-log
// request) owns one, sets it up once and calls execute() from a button:
//
//     TVantaTimeInputComponent from;
//     from.setCaption(captionText);
//     from.setLanguage([&](int i) { return textTable.text(i); });
//     from.setErrorLog([&](int level, const QString &line) { log.log(level, line); });
//     from.setTimeFormats(context.timeFormats);
//     from.setTime(start);
//     if (from.execute(this)) request(from.time());
//
// Texts asked from the language callback (by text-table index): 20 invalid input
// ("Invalid date!"), 137 "day", 138 "hour", 139 "min", 140 "mon", 141 "sec",
// 142 "year", 12 "OK". Without a callback the English texts are used.
class TVantaTimeInputComponent : public QObject
{
    Q_OBJECT
public:
    explicit TVantaTimeInputComponent(QObject *parent = nullptr);
    ~TVantaTimeInputComponent() override;

    // Caption: the dialog's window title.
    QString caption() const { return m_caption; }
    void setCaption(const QString &caption) { m_caption = caption; }
    // Compact (whole-hour) mode: minute and second cannot be changed in the dialog.
    bool isCompact() const { return m_compact; }
    void setCompact(bool compact) { m_compact = compact; }
    // The date-time format orders the dialog's tab chain (default: the built-in formats).
    void setTimeFormats(const TimeFormats &formats) { m_formats = formats; }
    void setLanguage(TimeInputLanguage language) { m_language = std::move(language); }
    void setErrorLog(TimeInputErrorLog log) { m_errorLog = std::move(log); }

    // The kept time: the dialog starts from it, and after every run it is the dialog's
    // time (the edited one after OK, unchanged otherwise).
    const vantatime &time() const { return m_time; }
    void setTime(const vantatime &time) { m_time = time; }

    // Shows the dialog modally (over parent when given); true when it ended with OK.
    bool execute(QWidget *parent = nullptr);
    // The dialog while execute() runs, else nullptr (for tests and for closing it from
    // outside, e.g. when the connection drops).
    TVantaTimeInput *dialog() const { return m_dialog; }

signals:
    // The dialog is built and loaded and about to be shown.
    void dialogOpened(TVantaTimeInput *dialog);

private:
    QString m_caption;
    bool m_compact = false;
    TimeFormats m_formats;
    TimeInputLanguage m_language;
    TimeInputErrorLog m_errorLog;
    vantatime m_time;
    QPointer<TVantaTimeInput> m_dialog;
};
