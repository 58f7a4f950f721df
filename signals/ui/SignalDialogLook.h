#pragma once

#include <QColor>
#include <QString>
#include <QtGlobal>

#include <functional>

class QLabel;
class QWidget;

// The colours and small look helpers the signal dialogs share.
namespace SignalDialogLook {

inline const QColor Green(0, 128, 0);
inline const QColor Red(255, 0, 0);
inline const QColor Blue(0, 0, 255);
inline const QColor Black(0, 0, 0);

void setTextColour(QLabel *label, const QColor &colour);
void setBackground(QWidget *widget, const QColor &colour);
void setBold(QWidget *widget, bool bold);

// The result line of a command or set value from its flags: "Succeeded" in blue
// (0x0001), "Control forbidden" in red (0x0200), "Communication error" in red (0x0002),
// otherwise "-" in black.
void showResult(QLabel *label, quint16 flags, const std::function<QString(int)> &texts);

} // namespace SignalDialogLook
