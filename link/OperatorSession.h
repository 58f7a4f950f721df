#pragma once

#include "link/SessionState.h"

#include <QObject>

class ClientContext;
class MessageReader;
class PackageSender;
class SessionView;

// The login exchange and the operator session: user login, dispatcher registration,
// switching and logging out the dispatcher, automatic login, re-login after a
// reconnection, and the operator settings message. State lives in the context
// (ctx.session, ctx.operatorSettings); this object drives it and tells the view.
//
// Messages: 'L','L',mode,user,password (mode 0 user login, 1 dispatcher registration);
// 'L','D',mode,password (logout); replies 'L','A',group (accepted) and 'L','F' (refused);
// 'C','g' operator settings.
class OperatorSession : public QObject
{
    Q_OBJECT
public:
    OperatorSession(ClientContext &ctx, PackageSender &sender, SessionView &view, QObject *parent = nullptr);
    ~OperatorSession() override;

    // A connection has been established (once per connection): re-sends the stored
    // user login, or asks for one.
    void connectionEstablished();

    void showLoginDialog(bool userLogin);
    void startLogin(bool fromButton);
    void logout();

    // The dialog's controls.
    void setLoginFields(const QString &logName, const QString &password);
    void okButtonClick();
    void cancelButtonClick();
    // The main window's buttons.
    void loginLogoutButtonClick();   // ButtonLogInOut
    void registrationButtonClick();  // regButton
    // Program end: a user logout.
    void closingLogout();

    // Message handlers (registered by registerLinkHandlers); the reader stands after
    // the type byte.
    void handleLoginReply(MessageReader &reader);
    void handleOperatorSettings(MessageReader &reader);

    void resetOperatorSettings();

    const LoginFormState &form() const { return m_form; }
    // "Korvel [user - group]" as last set.
    QString mainCaption() const { return m_caption; }

    static QByteArray loginMessage(int mode, const QString &user, const QString &password);
    static QByteArray logoutMessage(int mode, const QString &password);

private:
    void sendLogin(int mode, const QString &user, const QString &password);
    void setStatus(int text, bool error = false);
    void setLoggedState(bool loggedIn);
    void makeDialogVisible();
    void updateCaption();
    void publish();
    void rememberSecret(const QString &secret);

    ClientContext &m_ctx;
    SessionState &m_s;
    PackageSender &m_sender;
    SessionView &m_view;
    LoginFormState m_form;
    QString m_caption;
    bool m_userLoginPending = false;   // a user login was sent and not yet answered
    QList<int> m_resetHooks;
};
