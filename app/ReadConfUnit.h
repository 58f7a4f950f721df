#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class ClientLog;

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
    int PlayerFrameRate = 3;                             // web player frames a second (0: the movie's own)
    QString DriveMountRoot = QStringLiteral("/mnt");     // where one-letter schema locations are mounted

    // Derived while reading.
    QString PathToSchemasValue;     // PathToSchemas as written in the file, before post-processing
    QString CMDParamsValue;         // CMDParams as written in the file
    int ProtVersionToUse = 0;       // initial protocol version: ForceProtVersion limited to 0..4
    bool fileRead = false;          // the file existed and could be read
    bool defaultWritten = false;    // --write-def-conf wrote the stored default file
    QStringList problems;           // values that could not be used (logged by logConfiguration)
};

// The configuration file in use: the first argument (program name excluded) that does
// not begin with '-' and names an existing file (relative names against startDir),
// else startDir + "/client.ini". Returns an absolute path.
QString chooseConfigurationFile(const QStringList &args, const QString &startDir);

// Reads every key of [Configuration] with its default and post-processing, selects the
// code page (AnsiCodec) from CodePage, and when args contains "--write-def-conf" writes
// the stored default file over `file` afterwards (the values returned are those read
// before). args are the command-line arguments without the program name. A missing or
// unreadable file gives the defaults.
Configuration readConfiguration(const QString &file, const QStringList &args, const QString &startDir);

// Hook run by logConfiguration between the WebServer line and the server lines when
// schemas do not come through the web server: the schema location step (drive mapping
// of a one-letter PathToSchemas, logging "Mapping result: ...").
using SchemaLocationStep = std::function<void()>;

// Writes the "CONF: ..." lines at the standard level (problems found while reading
// first, at the critical level). The server lines name the first server of the list,
// the one the socket is opened to first.
void logConfiguration(const Configuration &config, ClientLog &log,
                      const SchemaLocationStep &schemaLocationStep = {});

// Registers the configured secrets (WebServer_Password, AutoLoginPIN) with the log so
// that they never appear in it.
void registerConfigurationSecrets(const Configuration &config, ClientLog &log);

// Changes one key of [Configuration] in the file and nothing else: every other line,
// comment, order, the encoding and the line ends stay as they are. A missing key is
// added at the end of the section (the section at the end of the file when missing; a
// missing file is created). Refuses keys or values that would break the line structure.
// The file is replaced atomically. Returns false on failure.
bool writeConfigurationKey(const QString &file, const QString &key, const QString &value);

// The stored default configuration file (CR LF line ends), byte for byte.
QByteArray defaultConfigurationFile();
// Writes it over `file`. Returns false (and the reason in *error) on failure.
bool writeDefaultConfiguration(const QString &file, QString *error = nullptr);

// Helpers of the reading rules, used again by the schema location step.
// Trailing separator rule of PathToSchemas: a non-empty value ending in neither '/' nor
// '\' gets '\' when it contains a '\', and then '/' when it contains a '/'.
QString applySchemaPathSeparators(const QString &value);
// CMDParams: switches separated by blanks; a double quote toggles a stretch in which
// blanks do not split (the quotes stay in the switch); runs of blanks give no empty switch.
QStringList splitCommandParams(const QString &text);
// "CRIT" = 0, "WATCH" or "DEBUG" = 2, anything else = 1, without regard to case.
int logLevelFromText(const QString &text);
