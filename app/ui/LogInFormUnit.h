#pragma once

#include "app/ui/UiTexts.h"
#include "link/SessionState.h"

#include <QDialog>

class OperatorSession;
class QLabel;
class QLineEdit;
class QPushButton;

// The login dialog ("Login", stay-on-top, centred), shared by the user login and the
// dispatcher registration. It shows what the session's LoginFormState says and hands
// every edit and button press to the session; it decides nothing itself.
//
// Texts: Label1 53, Label2 54, cancelButton 4, okButton 56 / 57 (login / logout),
// caption 56 or 51, status line 18, 21, 48, 49, 52 or 55.
class TLogInForm : public QDialog
{
    Q_OBJECT
public:
    explicit TLogInForm(OperatorSession &session, TextSource texts = builtinUiText, QWidget *parent = nullptr);

    void apply(const LoginFormState &form);
    void setTextSource(TextSource texts);
    // Captions again from the text table (after a translation was loaded).
    void retranslate();

    QLabel *data;
    QLabel *Label1;
    QLineEdit *logName;
    QLabel *Label2;
    QLineEdit *password;
    QPushButton *okButton;
    QPushButton *cancelButton;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void fieldsEdited();

    OperatorSession &m_session;
    TextSource m_texts;
    LoginFormState m_form;
    bool m_applying = false;
};
