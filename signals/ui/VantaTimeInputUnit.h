#pragma once

#include "signals/TimeInputParts.h"

#include <QDialog>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

// The modal time input dialog: hour, minute, second, day, month and two-digit year
// (left to right), each with a label, a "+" button above, an edit and a "-" button
// below; a read-only message line and the OK button. Stay-on-top, centred on its
// parent.
//
// All value rules live in TimeInputParts; the dialog only shows them:
// - "+" and "-" step the part and wrap around its range (hour 23 + 1 gives 00);
//   Up and Down in an edit do the same;
// - leaving an edit (or Return) clamps the typed number into the range; text that is
//   not a number shows "Not a number!" and puts the old value back;
// - OK takes the six values only when they form an existing date and time; otherwise
//   the message line shows the invalid-input text and the dialog stays open.
//   Closing the window any other way (Escape, title bar) ends it without OK.
// Compact (whole-hour) mode disables the minute and second edits and hides their
// buttons. The tab order follows the date-time format: for each part in order of its
// code's first occurrence, its "+" button, edit and "-" button.
//
// Most callers use TVantaTimeInputComponent, which runs this dialog and keeps the
// time; the dialog itself is public for tests and special layouts.
class TVantaTimeInput : public QDialog
{
    Q_OBJECT
public:
    using Part = TimeInputParts::Part;

    TVantaTimeInput(const QString &caption, bool compact, const TimeFormats &formats = TimeFormats(),
                    QWidget *parent = nullptr);

    // Texts (defaults are the English texts: "Invalid date!", "hour", "min", "sec",
    // "day", "mon", "year", "OK").
    void setInvalidInputText(const QString &text) { m_invalidText = text; }
    void setPartLabel(Part part, const QString &text);
    void setOkText(const QString &text);
    // Unexpected failures while handling an edit, as "EXCEPT #0013 " + reason at level 0.
    void setErrorLog(TimeInputErrorLog log) { m_errorLog = std::move(log); }

    void load(const vantatime &time);
    // The loaded time, or after OK the accepted one.
    const vantatime &time() const { return m_parts.time(); }
    const TimeInputParts &parts() const { return m_parts; }

    // Controls, by part (Hour .. Year), for tests and callers that restyle them.
    QLabel *label(Part part) const { return m_controls[part].label; }
    QPushButton *plusButton(Part part) const { return m_controls[part].plus; }
    QLineEdit *edit(Part part) const { return m_controls[part].edit; }
    QPushButton *minusButton(Part part) const { return m_controls[part].minus; }

    QLabel *hourL, *minL, *secL, *dayL, *monthL, *yearL;
    QPushButton *hp, *mp, *sp, *dp, *mmp, *yp;
    QLineEdit *hourF, *minF, *secF, *dayF, *monthF, *yearF;
    QPushButton *hm, *mm, *sm, *dm, *mmm, *ym;
    QLineEdit *infoField;
    QPushButton *okButton;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Controls
    {
        QLabel *label = nullptr;
        QPushButton *plus = nullptr;
        QLineEdit *edit = nullptr;
        QPushButton *minus = nullptr;
    };

    void step(Part part, bool up);
    // Takes the edit's text into the part; false when it was not a number.
    bool editExit(Part part);
    void okButtonClick();
    void showPart(Part part);
    void logFailure(const char *tag, const QString &reason);

    TimeInputParts m_parts;
    std::array<Controls, TimeInputParts::PartCount> m_controls;
    QString m_invalidText;
    TimeInputErrorLog m_errorLog;
};
