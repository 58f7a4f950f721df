/*
 * Shared look helpers for the signal dialogs: each copies the widget's palette or font, changes
 * one setting and sets it back, so the rest stays as it was; showResult turns command result flags
 * into a text and a colour.
 */
#include "signals/ui/SignalDialogLook.h"

#include "signals/SignalTextIndex.h"

#include <QLabel>
#include <QWidget>

namespace SignalDialogLook {

void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

void setBackground(QWidget *w, const QColor &colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    // Needed for the Window colour to be painted at all.
    w->setAutoFillBackground(true);
}

void setBold(QWidget *w, bool bold)
{
    QFont f = w->font();
    f.setBold(bold);
    w->setFont(f);
}

void showResult(QLabel *label, quint16 flags, const std::function<QString(int)> &texts)
{
    using namespace SignalTextIndex;
    const auto text = [&](int index) { return texts ? texts(index) : QString(); };
    // Checked in this order, so success wins over the error bits: flags 0x0203 show the succeeded
    // text in blue.
    if (flags & 0x0001) {
        label->setText(text(TextSucceeded));
        setTextColour(label, Blue);
    } else if (flags & 0x0200) {
        label->setText(text(TextControlForbidden));
        setTextColour(label, Red);
    } else if (flags & 0x0002) {
        label->setText(text(TextCommError));
        setTextColour(label, Red);
    } else {
        label->setText(QStringLiteral("-"));
        setTextColour(label, Black);
    }
}

} // namespace SignalDialogLook
