#pragma once

#include <QString>
#include <QStringList>

// Site settings from client.ini, section [Configuration], read once at start-up.
// Field names follow the configuration keys.
struct Configuration
{
    QString fileName;              // the client.ini in use (absolute)
    QString startDir;              // working directory at start-up

    QStringList serverIPs{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")};
    QStringList serverPorts{QStringLiteral("1600"), QStringLiteral("1600")};
    bool AlarmsAutoDeleteNormal = false;
    int ShowSystemMessages = 1;
    QString DefaultSchema = QStringLiteral("map");
    bool EventsSortedByID = false;
    bool SmallerWorkspace = false;
    bool WebServer = false;
    QString WebServer_UserName;
    QString WebServer_Password;
    int FontSize = 9;
    int FontPrintSize = 10;
    QString DateTime_Time = QStringLiteral("h:m:s.c");
    QString DateTime_Date = QStringLiteral("D.N.Y");
    QString DateTime_DateTime = QStringLiteral("h:m:s.c D.N.Y");
    QString AnalogTrendDown = QStringLiteral("v");
    QString AnalogTrendUp = QStringLiteral("^");
    QString PathToSchemas = QStringLiteral("T");   // after post-processing: the location pattern
    QStringList CMDParams;                          // split switches
    int EventPrintMode = 1;
    QString LogFile = QStringLiteral("client.log");
    QString StartupSWF = QStringLiteral("korvel.swf");
    int LogLevel = 1;
    bool OnlyFlashView = false;
    bool MultiDisplay = false;
    QString AutoLoginUser = QStringLiteral("PINuser");
    bool AutoLogin = false;
    QString AutoLoginPIN = QStringLiteral("1");
    int ForceProtVersion = 0;
    QString LanguageFile = QStringLiteral("Language\\eesti.lng");
    int closeOnControlSuccess = 1;

    // Additions of this client (documented in the stored default file).
    QString CodePage = QStringLiteral("windows-1257");  // ANSI code page of protocol and files
    QString Player = QStringLiteral("web");              // "web" or "trace"
    QString PlayerTrace;                                 // trace file of the trace player
    QString PlayerControl;                               // local server name for injected movie commands
    QString DriveMountRoot;                              // where one-letter schema locations are mounted
};
