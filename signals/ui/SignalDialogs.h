#pragma once

#include "app/ui/UiTexts.h"
#include "signals/ControlCommands.h"
#include "signals/SignalPorts.h"
#include "signals/ui/TASignalInfoFrame.h"

#include <QObject>
#include <QPointer>

#include <functional>

class ClientContext;
class QWidget;

// The signal windows of one client: control dialogs (made for the control model) and
// analog signal dialogs with their information windows (the live signals' dialog
// port). Created after the main window; attaches itself to the context and detaches
// when destroyed.
class SignalDialogs : public QObject, public ControlDialogFactory, public AnalogDialogPort
{
    Q_OBJECT
public:
    SignalDialogs(ClientContext &context, TextSource texts, QObject *parent = nullptr);
    ~SignalDialogs() override;

    // ControlDialogFactory
    ControlDialog *createDialog(Control &control) override;
    void controlClosed(const QString &controlName, const QString &reason) override;

    // AnalogDialogPort
    void openDialog(TASignal &signal) override;
    void showInformation(const AnalogInfoRecord &record) override;

    // The last information window shown (tests).
    TTASignalInfo *lastInformation() const { return m_lastInfo; }
    // Notices are shown as non-modal boxes; tests may collect them instead.
    std::function<void(const QString &text)> notice;

private:
    void place(QWidget *dialog) const;

    ClientContext &m_ctx;
    TextSource m_texts;
    QPointer<TTASignalInfo> m_lastInfo;
};
