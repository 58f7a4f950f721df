#include "signals/ui/VantaTimeInputComponent.h"

#include "signals/ui/VantaTimeInputUnit.h"

#include <QDialog>

TVantaTimeInputComponent::TVantaTimeInputComponent(QObject *parent)
    : QObject(parent)
{
}

TVantaTimeInputComponent::~TVantaTimeInputComponent()
{
    // A dialog still running (the owner is going away under it) ends without OK.
    if (m_dialog)
        m_dialog->reject();
}

bool TVantaTimeInputComponent::execute(QWidget *parent)
{
    if (m_dialog) {
        // Already asking: bring the running dialog forward instead of stacking a second.
        m_dialog->raise();
        m_dialog->activateWindow();
        return false;
    }
    // On the heap and watched: the parent window may be destroyed while the dialog
    // runs (it then takes the dialog with it), and so may this component.
    auto *dialog = new TVantaTimeInput(m_caption, m_compact, m_formats, parent);
    m_dialog = dialog;
    dialog->setErrorLog(m_errorLog);
    if (m_language) {
        dialog->setInvalidInputText(m_language(20));
        dialog->setPartLabel(TVantaTimeInput::Part::Day, m_language(137));
        dialog->setPartLabel(TVantaTimeInput::Part::Hour, m_language(138));
        dialog->setPartLabel(TVantaTimeInput::Part::Minute, m_language(139));
        dialog->setPartLabel(TVantaTimeInput::Part::Month, m_language(140));
        dialog->setPartLabel(TVantaTimeInput::Part::Second, m_language(141));
        dialog->setPartLabel(TVantaTimeInput::Part::Year, m_language(142));
        dialog->setOkText(m_language(12));
    }
    dialog->load(m_time);
    emit dialogOpened(dialog);
    const QPointer<TVantaTimeInputComponent> self(this);
    const QPointer<TVantaTimeInput> guard(dialog);
    const bool ok = dialog->exec() == QDialog::Accepted;
    if (!self || !guard) {
        // Torn down while asking: nothing to keep, and no OK.
        delete guard.data();
        if (self)
            m_dialog = nullptr;
        return false;
    }
    m_time = dialog->time();
    m_dialog = nullptr;
    delete dialog;
    return ok;
}
