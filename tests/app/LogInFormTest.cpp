/*
 * Drives a TLogInForm through an OperatorSession whose view forwards each login dialog state to
 * the form. The form must show and hide with the session and send one login message built from the
 * typed name and password. It takes its texts from a replaceable text source. Link handlers are
 * registered on the context, so dispatched login replies reach the session.
 */
#include "../link/LinkTestSupport.h"
#include "app/ui/LogInFormUnit.h"
#include "link/LinkHandlers.h"
#include "link/OperatorSession.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace linktest;

namespace {

// The main window's part: forwards the dialog state to the form.
struct FormView : RecordingView
{
    TLogInForm *form = nullptr;
    void updateLoginDialog(const LoginFormState &f) override
    {
        // Records the state first and applies it only once a form is attached; the form is
        // attached after the session is built.
        RecordingView::updateLoginDialog(f);
        if (form)
            form->apply(f);
    }
};

} // namespace

TEST(LogInForm, MirrorsTheSessionAndSendsWhatTheOperatorTyped)
{
    ClientContext ctx;
    LogCapture logs{ctx.log};
    RecordingSender sender;
    FormView view;
    OperatorSession session(ctx, sender, view);
    registerLinkHandlers(ctx, session, {});
    TLogInForm form(session);
    view.form = &form;

    session.connectionEstablished();
    ASSERT_TRUE(form.isVisible());
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.windowTitle(), builtinUiText(56));
    EXPECT_EQ(form.okButton->text(), builtinUiText(56));
    EXPECT_EQ(form.Label1->text(), builtinUiText(53));
    EXPECT_EQ(form.password->echoMode(), QLineEdit::Password);

    form.logName->setText("op");
    form.password->setText("secret1");
    // setText does not emit textEdited, so the signals are emitted by hand, as typing would.
    emit form.logName->textEdited("op");
    emit form.password->textEdited("secret1");
    form.okButton->click();
    ASSERT_EQ(sender.sent.size(), 1);
    EXPECT_EQ(sender.sent[0], OperatorSession::loginMessage(0, "op", "secret1"));
    EXPECT_EQ(form.data->text(), builtinUiText(21));
    EXPECT_FALSE(form.okButton->isEnabled());

    const QByteArray accepted = loginAccepted("grp");
    ctx.dispatcher.dispatchMessage(accepted.constData(), int(accepted.size()));
    // The acceptance is dispatched twice; a repeated reply must still leave the form hidden.
    ctx.dispatcher.dispatchMessage(accepted.constData(), int(accepted.size()));
    EXPECT_FALSE(form.isVisible());

    // The translated texts replace the built-in ones.
    form.setTextSource([](int i) { return i == 57 ? QString("Log out") : QString("t%1").arg(i); });
    // After login the registration button reopens the form as a log-out dialog that keeps the name
    // and clears the password.
    session.registrationButtonClick();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), "t51");
    EXPECT_EQ(form.okButton->text(), "Log out");
    EXPECT_EQ(form.logName->text(), "op");
    EXPECT_EQ(form.password->text(), "");

    // Cancel hides the form.
    form.cancelButton->click();
    EXPECT_FALSE(form.isVisible());
}
