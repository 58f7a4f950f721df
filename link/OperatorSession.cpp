#include "link/OperatorSession.h"

#include "app/ClientContext.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"
#include "link/ProtocolExchange.h"
#include "link/SessionView.h"

namespace {
// Dialog texts (text table indices).
constexpr int TextWaitingForAnswer = 18;
constexpr int TextCheckingUser = 21;
constexpr int TextDispatcherLoggedIn = 48;
constexpr int TextDispatcherNotLoggedIn = 49;
constexpr int TextRegistrationCaption = 51;
constexpr int TextInvalidLogin = 52;
constexpr int TextLoggedOut = 55;
constexpr int TextLogIn = 56;

// Shorter secrets are not handed to the log scrubber: it would blank every "1" or "12"
// of every later line. They are never written by the link in the first place (the send
// trace masks the fields of login and logout messages).
constexpr int MinScrubbedSecret = 4;
} // namespace

OperatorSession::OperatorSession(ClientContext &ctx, PackageSender &sender, SessionView &view, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_s(ctx.session), m_sender(sender), m_view(view)
{
    m_s.autoLoginPending = ctx.config.AutoLogin;
    m_s.autoLoginUser = ctx.config.AutoLoginUser;
    m_s.autoLoginPin = ctx.config.AutoLoginPIN;
    rememberSecret(m_s.autoLoginPin);
    m_resetHooks << ctx.linkLoss.add(LinkLossStep::Rights, QStringLiteral("operator rights"),
                                     [this] { resetOperatorSettings(); });
    m_resetHooks << ctx.linkLoss.add(LinkLossStep::LoginState, QStringLiteral("user login mode"),
                                     [this] { m_s.userLoginMode = true; });
}

OperatorSession::~OperatorSession()
{
    for (int id : std::as_const(m_resetHooks))
        m_ctx.linkLoss.remove(id);
}

QByteArray OperatorSession::loginMessage(int mode, const QString &user, const QString &password)
{
    return MessageWriter({'L', 'L'}).writeByte(uint8_t(mode)).writeString(user).writeString(password).bytes();
}

QByteArray OperatorSession::logoutMessage(int mode, const QString &password)
{
    return MessageWriter({'L', 'D'}).writeByte(uint8_t(mode)).writeString(password).bytes();
}

void OperatorSession::rememberSecret(const QString &secret)
{
    if (secret.size() >= MinScrubbedSecret)
        m_ctx.log.addSecret(secret);
}

void OperatorSession::sendLogin(int mode, const QString &user, const QString &password)
{
    rememberSecret(password);
    m_userLoginPending = mode == 0;
    m_sender.sendPackage(loginMessage(mode, user, password));
}

void OperatorSession::setStatus(int text, bool error)
{
    m_form.statusText = text;
    m_form.statusIsError = error;
}

void OperatorSession::setLoggedState(bool loggedIn)
{
    // Logged in, the dialog only logs the registered dispatcher out: the name and the
    // password cannot be changed, so nobody else's name goes into the logout.
    m_form.loggedIn = loggedIn;
    m_form.logNameEnabled = !loggedIn;
    m_form.passwordEnabled = !loggedIn;
}

void OperatorSession::publish()
{
    m_view.updateLoginDialog(m_form);
    m_view.setLoginButtonState(m_form.loggedIn);
}

void OperatorSession::makeDialogVisible()
{
    if (m_form.visible)
        return;
    // Every control in progress is closed before the dialog appears.
    emit m_ctx.loginDialogShowing();
    m_form.visible = true;
}

void OperatorSession::connectionEstablished()
{
    if (m_s.hasStoredLogin()) {
        m_s.userLoginMode = true;
        sendLogin(0, m_s.storedUser, m_s.storedPassword);
        m_s.autoReLogin = true;
    } else {
        showLoginDialog(true);
    }
    publish();
}

void OperatorSession::showLoginDialog(bool userLogin)
{
    m_s.userLoginMode = userLogin;
    if (userLogin) {
        m_form.captionText = TextLogIn;
        m_form.logNameEnabled = true;
        m_form.passwordEnabled = true;
    } else {
        m_form.captionText = TextRegistrationCaption;
        if (m_s.dispatcherRegistered()) {
            setStatus(TextDispatcherLoggedIn);
            m_form.logName = m_s.dispatcherUser;
            m_form.password.clear();
        } else {
            resetOperatorSettings();
            setStatus(TextDispatcherNotLoggedIn);
            if (!m_s.switchingDispatcher) {
                m_form.logName.clear();
                m_form.password.clear();
            }
            m_s.dispatcherUser.clear();
            m_s.dispatcherPassword.clear();
        }
        m_form.okEnabled = true;
        setLoggedState(m_s.dispatcherRegistered());
    }
    if (m_s.autoLoginPending) {
        m_s.autoLoginPending = false;
        m_form.logName = m_s.autoLoginUser;
        m_form.password = m_s.autoLoginPin;
        okButtonClick();
    } else {
        makeDialogVisible();
    }
    publish();
}

void OperatorSession::startLogin(bool fromButton)
{
    if (m_s.userLoginMode && m_s.dispatcherRegistered() && !fromButton) {
        m_form.logName = m_s.dispatcherUser;
        m_form.password = m_s.dispatcherPassword;
    } else if (m_s.dispatcherRegistered()) {
        // Changing the dispatcher: log the registered one out first; the registration
        // follows when the server confirms the logout.
        m_s.switchingDispatcher = true;
        logout();
        return;
    }
    if (!fromButton)
        m_s.userLoginMode = false;
    m_s.awaitingDispatcherAnswer = true;
    setStatus(TextCheckingUser);
    sendLogin(m_s.userLoginMode ? 0 : 1, m_form.logName, m_form.password);
    m_s.autoReLogin = false;
    if (m_s.userLoginMode) {
        m_s.storedUser = m_form.logName;
        m_s.storedPassword = m_form.password;
    }
    m_form.okEnabled = false;
    publish();
}

void OperatorSession::logout()
{
    m_s.awaitingDispatcherAnswer = false;
    if (m_s.userLoginMode) {
        m_sender.sendPackage(logoutMessage(0, m_s.storedPassword));
        setStatus(TextLoggedOut);
    } else {
        m_s.backupPassword = m_s.dispatcherPassword;
        m_s.backupUser = m_s.dispatcherUser;
        if (!m_s.switchingDispatcher && m_form.logName != m_s.dispatcherUser) {
            m_form.logName = m_s.dispatcherUser;
            m_form.password.clear();
            m_s.dispatcherPassword.clear();
        }
        m_sender.sendPackage(logoutMessage(1, m_s.dispatcherPassword));
        setStatus(TextWaitingForAnswer);
    }
    publish();
}

void OperatorSession::setLoginFields(const QString &logName, const QString &password)
{
    m_form.logName = logName;
    m_form.password = password;
}

void OperatorSession::okButtonClick()
{
    if (!m_form.loggedIn)
        startLogin(true);
    else
        logout();
}

void OperatorSession::cancelButtonClick()
{
    m_form.visible = false;
    publish();
}

void OperatorSession::loginLogoutButtonClick()
{
    if (m_form.loggedIn) {
        okButtonClick();
    } else {
        makeDialogVisible();
        publish();
    }
}

void OperatorSession::registrationButtonClick()
{
    showLoginDialog(!m_s.hasStoredLogin());
}

void OperatorSession::closingLogout()
{
    m_s.userLoginMode = true;
    logout();
}

void OperatorSession::updateCaption()
{
    if (m_s.dispatcherRegistered()) {
        m_caption = QStringLiteral("Korvel [") + m_s.dispatcherUser + QStringLiteral(" - ") + m_s.groupName
                    + QStringLiteral("]");
        m_view.setMainCaption(m_caption);
        m_view.setMovieDispatcherName(m_s.groupName);
    } else {
        m_caption = QStringLiteral("Korvel [ - ]");
        m_view.setMainCaption(m_caption);
        m_view.setMovieDispatcherName(QStringLiteral("-"));
    }
    emit m_ctx.dispatcherChanged();
}

void OperatorSession::handleLoginReply(MessageReader &reader)
{
    const char kind = reader.readChar();
    if (kind == 'A') {
        const QString group = reader.readString();
        m_userLoginPending = false;
        m_s.groupName = group;
        if (m_s.userLoginMode) {
            // The user login was accepted: the post-login requests, then the dispatcher
            // registration (the stored dispatcher, or the same credentials).
            m_form.visible = false;
            ProtocolExchange::sendPostLoginRequests(m_sender);
            if (m_s.autoReLogin && m_ctx.config.DefaultSchema.isEmpty())
                m_view.openSchemaSelection();
            startLogin(false);
            m_s.userLoginMode = false;
        } else if (m_s.awaitingDispatcherAnswer) {
            // The dispatcher registration was accepted.
            m_form.visible = false;
            m_s.dispatcherUser = m_form.logName;
            m_s.dispatcherPassword = m_form.password;
        } else {
            // A logout was accepted.
            m_s.dispatcherUser.clear();
            m_s.dispatcherPassword.clear();
            showLoginDialog(false);
            if (m_s.switchingDispatcher) {
                m_s.switchingDispatcher = false;
                startLogin(false);
            }
        }
        updateCaption();
    } else if (kind == 'F') {
        const bool userLoginRefused = m_userLoginPending;
        m_userLoginPending = false;
        setStatus(TextInvalidLogin, true);
        m_form.okEnabled = true;
        const QString dispatcherBefore = m_s.dispatcherUser;
        m_s.dispatcherPassword = m_s.backupPassword;
        m_s.dispatcherUser = m_s.backupUser;
        // The caption and the movie name the dispatcher the client holds now (after a
        // refused switch, the one logged out for it).
        if (m_s.dispatcherUser != dispatcherBefore)
            updateCaption();
        // A refused logout ends a dispatcher switch: left pending, the next accepted
        // logout (the operator's "Log out") would register whoever was typed for it.
        m_s.switchingDispatcher = false;
        if (userLoginRefused) {
            // Refused credentials are not replayed at the next reconnection.
            m_s.storedUser.clear();
            m_s.storedPassword.clear();
        }
        // The operator has to see the refusal, also after an automatic login.
        m_form.captionText = m_s.userLoginMode ? TextLogIn : TextRegistrationCaption;
        makeDialogVisible();
    } else {
        return;
    }
    setLoggedState(m_s.dispatcherRegistered());
    publish();
}

void OperatorSession::handleOperatorSettings(MessageReader &reader)
{
    if (reader.readChar() != 'g')
        return;
    // Everything is read before anything changes.
    OperatorSettings s = m_ctx.operatorSettings;
    s.flag1 = reader.readUWord() == 1;
    s.controlAllowed = reader.readUWord() == 1;
    s.tableEditAllowed = reader.readUWord() == 1;
    s.number1 = reader.readInt();
    s.number2 = reader.readUWord();
    reader.skip(4 + 2);   // int and word, not used
    reader.skip(8 + 8);   // two time values, not used
    s.stateText0 = reader.readString();
    s.stateText3 = reader.readString();
    s.digitalDefaultText1 = reader.readString();
    s.digitalDefaultText2 = reader.readString();
    if (m_ctx.version.ProtVersionToUse < 3) {
        for (int i = 0; i < 16; ++i)
            s.eventTypeNames[i] = reader.readString();
    } else {
        const QStringList names = reader.readStringList();
        for (int i = 0; i < OperatorSettings::EventTypeCount && i < names.size(); ++i)
            s.eventTypeNames[i] = names[i];
    }
    for (auto &text : s.analogTexts)
        text = reader.readString();
    s.operatorGroupId = reader.readInt();
    s.mimicBoardAllowed = reader.readByte();
    s.defaultGroupIndex = m_ctx.groupIndexOf ? m_ctx.groupIndexOf(s.operatorGroupId) : -1;

    const bool first = !s.received;
    s.received = true;
    m_ctx.operatorSettings = std::move(s);
    m_view.setMimicBoardButtonVisible(m_ctx.operatorSettings.mimicBoardAllowed == 1);
    emit m_ctx.operatorSettingsChanged();
    if (first)
        emit m_ctx.firstOperatorSettings();
}

void OperatorSession::resetOperatorSettings()
{
    m_ctx.operatorSettings.resetToDefaults();
    emit m_ctx.operatorSettingsChanged();
}
