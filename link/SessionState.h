#pragma once

#include <QString>
#include <QStringList>

#include <array>

// Operator session: the two login levels (user login, dispatcher registration) and the
// stored credentials. Process-wide, held by the client context; OperatorSession drives it.
// Passwords here are secrets: they are registered with the client log's scrubber and
// never written anywhere.
struct SessionState
{
    bool userLoginMode = true;            // next login exchange is a user login
    QString storedUser, storedPassword;   // last user login, re-sent after a reconnection
    QString dispatcherUser, dispatcherPassword;  // registered dispatcher; empty when none
    QString backupUser, backupPassword;   // dispatcher before a logout, restored on refusal
    QString groupName;                    // from the last accepted login
    bool awaitingDispatcherAnswer = false;
    bool switchingDispatcher = false;
    bool autoReLogin = false;
    bool autoLoginPending = false;
    QString autoLoginUser, autoLoginPin;

    bool dispatcherRegistered() const { return !dispatcherUser.isEmpty(); }
    bool hasStoredLogin() const { return !storedUser.isEmpty() && !storedPassword.isEmpty(); }
};

// Operator settings from the server's 'C','g' message; reset to the defaults below after
// a lost connection and when the dispatcher dialog is prepared with no dispatcher.
struct OperatorSettings
{
    static constexpr int EventTypeCount = 20;
    static constexpr int AnalogTextCount = 5;

    bool flag1 = true;
    bool controlAllowed = false;
    bool tableEditAllowed = false;
    int number1 = -1;
    int number2 = 1;
    QString stateText0, stateText3;
    QString digitalDefaultText1, digitalDefaultText2;
    std::array<QString, EventTypeCount> eventTypeNames;
    std::array<QString, AnalogTextCount> analogTexts;
    int operatorGroupId = 0;
    int defaultGroupIndex = -1;   // index of operatorGroupId in the group list, -1 when absent
    int mimicBoardAllowed = 0;
    bool received = false;        // a settings message arrived since the last reset

    // Back to the defaults: rights and the carried numbers; texts stay.
    void resetToDefaults()
    {
        flag1 = true;
        controlAllowed = false;
        tableEditAllowed = false;
        number1 = -1;
        number2 = 1;
        received = false;
    }
};

// The login dialog as the session sees it. The dialog window mirrors it and reports the
// operator's edits back (OperatorSession::setLoginFields).
struct LoginFormState
{
    bool visible = false;
    int captionText = 56;          // text index of the dialog caption (56 login, 51 registration)
    int statusText = -1;           // text index shown in the status line; -1 none
    bool statusIsError = false;    // red status (refusal) instead of black
    QString logName;
    QString password;
    bool logNameEnabled = true;
    bool passwordEnabled = true;
    bool okEnabled = true;
    bool loggedIn = false;         // buttons read "Log out" (text 57) instead of "Log in" (56)
};

// Query filter choices from 'W',0x0B,'l'.
struct QueryFilterLists
{
    QStringList bayNames;
    QStringList voltageClassNames;
};

// Where the link is and what it derived for the current server.
struct LinkInfo
{
    bool connected = false;
    bool everConnected = false;
    QString serverAddress;       // address of the server tried last
    quint16 serverPort = 0;
    QString schemaLocation;      // PathToSchemas with "$IP$" replaced by serverAddress
};
