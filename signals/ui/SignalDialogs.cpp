/*
 * Connects the client context to its signal windows: the constructor registers this object as the
 * control dialog factory and as the analog dialog port, and the destructor unregisters it and
 * drops every dialog the records still hold. Analog dialogs are made once per signal and reused;
 * an information window is made anew for each record, and only the last one is tracked. Windows
 * made here get a place callback that centres them according to the multi-display setting.
 */
#include "signals/ui/SignalDialogs.h"

#include "app/ClientContext.h"
#include "app/ui/MultiDisplay.h"
#include "signals/SignalDialogModel.h"
#include "signals/ui/TASignalDialogForm.h"
#include "signals/ui/TASignalInfoFrame.h"
#include "signals/ui/TControlDialogUnit2.h"

#include <QMessageBox>

SignalDialogs::SignalDialogs(ClientContext &context, TextSource texts, QObject *parent)
    : QObject(parent), m_ctx(context), m_texts(std::move(texts))
{
    // The default notice box is non-modal, stays on top and deletes itself when closed.
    notice = [](const QString &text) {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Control"), text, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
        box->setModal(false);
        box->show();
    };
    m_ctx.controlCommands.setDialogFactory(this);
    m_ctx.liveSignals.setAnalogDialogPort(this);
}

SignalDialogs::~SignalDialogs()
{
    m_ctx.liveSignals.setAnalogDialogPort(nullptr);
    m_ctx.controlCommands.setDialogFactory(nullptr);
    // The windows made here go before this object: the records keep no dangling ones.
    for (const auto &c : m_ctx.controls)
        c->dialog.reset();
    for (const auto &c : m_ctx.controlCommands.digitalOnly())
        c->dialog.reset();
    for (const auto &s : m_ctx.liveSignals.analog)
        s->dialog.reset();
    // The QPointer reads null once the window was deleted elsewhere, and deleting null does
    // nothing.
    delete m_lastInfo.data();
}

void SignalDialogs::place(QWidget *dialog) const
{
    placeCentredDialog(dialog, m_ctx.config.MultiDisplay);
}

ControlDialog *SignalDialogs::createDialog(Control &control)
{
    return new TTTControlDialog2(m_ctx.controlCommands, control, m_texts, [this](QWidget *w) { place(w); });
}

void SignalDialogs::controlClosed(const QString &controlName, const QString &reason)
{
    if (notice)
        notice(QStringLiteral("%1: the control was closed (%2).").arg(controlName, reason));
}

void SignalDialogs::openDialog(TASignal &signal)
{
    m_ctx.log.log(1, QStringLiteral("analog.open ") + QString::number(signal.id.number));
    // Made on the first open and kept in the signal record, so later opens reuse the same window.
    if (!signal.dialog) {
        auto *dialog = new TTASignalDialog(m_ctx.liveSignals.wiring, signal, m_texts, [this](QWidget *w) { place(w); });
        dialog->closedUnderLock = [this](const QString &name) {
            if (notice)
                notice(QStringLiteral("%1: the set value window was closed, the output's lock is gone.").arg(name));
        };
        signal.dialog.reset(dialog);
    }
    static_cast<TTASignalDialog *>(signal.dialog.get())->open();
}

void SignalDialogs::showInformation(const AnalogInfoRecord &record)
{
    const TASignal *s = m_ctx.liveSignals.analog.withNumber(record.number);
    // The live signal's digits win; the record's own digits and name are used when no signal has
    // that number.
    const int digits = s ? s->digits : record.digits;
    const QStringList lines = SignalDialogModel::analogInformationLines(record, digits, m_texts, &m_ctx.thestation,
                                                                       &m_ctx.thegroup, &m_ctx.timeFormats);
    auto *info = new TTASignalInfo;
    for (const QString &l : lines)
        info->append(l);
    info->setWindowTitle(s ? s->id.name : record.name);
    place(info);
    info->show();
    m_lastInfo = info;
}
