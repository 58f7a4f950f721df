#pragma once

#include "link/SessionState.h"

#include <QString>

// What the operator session needs from the windows. The main window implements it:
// it owns the login dialog (TLogInForm, which mirrors LoginFormState and reports edits
// and button presses back to OperatorSession), its own caption, the ButtonLogInOut and
// mimic board buttons, the movie player and the schema selection.
class SessionView
{
public:
    virtual ~SessionView() = default;

    // Show, hide or refresh the login dialog (form.visible says which).
    virtual void updateLoginDialog(const LoginFormState &form) = 0;
    // "Korvel [user - group]" or "Korvel [ - ]".
    virtual void setMainCaption(const QString &caption) = 0;
    // The movie variable _level0.dispname, set through the movie player.
    virtual void setMovieDispatcherName(const QString &name) = 0;
    // ButtonLogInOut reads "Log out" (text 57) when loggedIn, else "Log in" (text 56).
    virtual void setLoginButtonState(bool loggedIn) = 0;
    virtual void setMimicBoardButtonVisible(bool visible) = 0;
    // After an automatic re-login with no DefaultSchema configured.
    virtual void openSchemaSelection() = 0;
};

// A view that does nothing: for headless tools, tests and the fuzz target.
class NullSessionView : public SessionView
{
public:
    void updateLoginDialog(const LoginFormState &) override {}
    void setMainCaption(const QString &) override {}
    void setMovieDispatcherName(const QString &) override {}
    void setLoginButtonState(bool) override {}
    void setMimicBoardButtonVisible(bool) override {}
    void openSchemaSelection() override {}
};
