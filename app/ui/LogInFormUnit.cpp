/*
 * Builds the login dialog and keeps it in step with the session. apply copies a LoginFormState
 * into the status line, fields, enabled states, the OK caption and visibility, and stores it in
 * m_form. Edits, OK, Cancel, the close box and Escape all go back to the session, which answers
 * with a new state. fieldsEdited reports nothing while apply is writing into the fields
 * (m_applying). retranslate re-applies m_form so a new text source redraws every caption.
 */
#include "app/ui/LogInFormUnit.h"

#include "link/OperatorSession.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

TLogInForm::TLogInForm(OperatorSession &session, TextSource texts, QWidget *parent)
    : QDialog(parent), m_session(session), m_texts(std::move(texts))
{
    setObjectName(QStringLiteral("LogInForm"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    // Non-modal and stay-on-top: the dialog floats above the main window while that window stays
    // usable.
    setModal(false);

    data = new QLabel(this);
    data->setObjectName(QStringLiteral("data"));
    data->setTextInteractionFlags(Qt::NoTextInteraction);
    Label1 = new QLabel(this);
    logName = new QLineEdit(this);
    logName->setObjectName(QStringLiteral("logName"));
    Label1->setBuddy(logName);
    Label2 = new QLabel(this);
    password = new QLineEdit(this);
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    password->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    Label2->setBuddy(password);
    okButton = new QPushButton(this);
    okButton->setObjectName(QStringLiteral("okButton"));
    // OK is the default button, so Return in either field presses it; Cancel is kept from becoming
    // the default.
    okButton->setDefault(true);
    okButton->setAutoDefault(true);
    cancelButton = new QPushButton(this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setAutoDefault(false);

    auto *grid = new QGridLayout(this);
    grid->addWidget(data, 0, 0, 1, 2);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(logName, 1, 1);
    grid->addWidget(Label2, 2, 0);
    grid->addWidget(password, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    grid->addLayout(buttons, 3, 0, 1, 2);
    setMinimumWidth(320);

    connect(logName, &QLineEdit::textEdited, this, &TLogInForm::fieldsEdited);
    connect(password, &QLineEdit::textEdited, this, &TLogInForm::fieldsEdited);
    // fieldsEdited runs first so the session holds the fields' current texts before okButtonClick
    // acts on them.
    connect(okButton, &QPushButton::clicked, this, [this] {
        fieldsEdited();
        m_session.okButtonClick();
    });
    connect(cancelButton, &QPushButton::clicked, this, [this] { m_session.cancelButtonClick(); });

    // retranslate ends in apply(m_form), so the new dialog starts in the state a
    // default-constructed LoginFormState describes.
    retranslate();
}

void TLogInForm::setTextSource(TextSource texts)
{
    m_texts = std::move(texts);
    retranslate();
}

void TLogInForm::retranslate()
{
    Label1->setText(m_texts(53));
    Label2->setText(m_texts(54));
    cancelButton->setText(m_texts(4));
    // Re-applying the stored state redraws the caption, status line and OK text from the current
    // table.
    apply(m_form);
}

void TLogInForm::fieldsEdited()
{
    // The flag is set only for the duration of apply; outside it every edit is passed on with both
    // field texts together.
    if (!m_applying)
        m_session.setLoginFields(logName->text(), password->text());
}

void TLogInForm::apply(const LoginFormState &form)
{
    m_applying = true;
    m_form = form;
    setWindowTitle(m_texts(form.captionText));
    // A negative statusText means no status line: the label is cleared instead of looked up.
    data->setText(form.statusText >= 0 ? m_texts(form.statusText) : QString());
    data->setStyleSheet(form.statusIsError ? QStringLiteral("color: red") : QStringLiteral("color: black"));
    // Only a differing text is written, so a field whose text already matches keeps its cursor and
    // selection.
    if (logName->text() != form.logName)
        logName->setText(form.logName);
    if (password->text() != form.password)
        password->setText(form.password);
    logName->setEnabled(form.logNameEnabled);
    password->setEnabled(form.passwordEnabled);
    okButton->setEnabled(form.okEnabled);
    okButton->setText(m_texts(form.loggedIn ? 57 : 56));
    m_applying = false;

    // Sizing, centring, raising and activation happen only on the change from hidden to visible; a
    // state that repeats visible leaves position and focus as they are. Example: available area
    // 1920x1040 has centre (959,519); a 320x150 dialog has rect centre (159,74), so it moves to
    // (800,445).
    if (form.visible && !isVisible()) {
        adjustSize();
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        show();
        raise();
        activateWindow();
    } else if (!form.visible && isVisible()) {
        hide();
    }
}

void TLogInForm::closeEvent(QCloseEvent *event)
{
    // The close is ignored, so the dialog stays up until the session's answer to cancelButtonClick
    // hides it through apply, just as with Cancel.
    event->ignore();
    m_session.cancelButtonClick();
}

void TLogInForm::reject()
{
    // QDialog::reject is not called: Escape only informs the session, and the dialog closes only
    // when a new state says so.
    m_session.cancelButtonClick();
}
