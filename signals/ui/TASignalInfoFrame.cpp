/*
 * Builds a non-modal, always-on-top dialog with one read-only, unwrapped text area that collects
 * lines one at a time and returns them as a list.
 */
#include "signals/ui/TASignalInfoFrame.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

TTASignalInfo::TTASignalInfo(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(Memo1);
    resize(360, 520);
}

void TTASignalInfo::append(const QString &line)
{
    Memo1->appendPlainText(line);
}

QStringList TTASignalInfo::lines() const
{
    // Splits the whole text on newlines, so an appended line that holds a newline comes back as
    // several entries, and an empty area gives one empty string.
    return Memo1->toPlainText().split(u'\n');
}
