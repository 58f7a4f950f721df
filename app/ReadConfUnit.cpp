#include "app/ReadConfUnit.h"

#include "app/ClientLog.h"
#include "app/SiteFile.h"
#include "app/TextFile.h"
#include "link/AnsiCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

// The reader is our own small INI reader rather than QSettings: QSettings turns a value
// with commas into a list, interprets backslashes and percent escapes, and rewrites the
// whole file (dropping comments) when a key is set. client.ini is a Windows INI edited
// by hand, so the reader follows the Windows profile functions and keeps values as
// written:
//  - lines are split at LF (a CR before it belongs to the line end);
//  - blanks around section names, keys and values are dropped; a value enclosed in a
//    matching pair of double or single quotes loses them;
//  - lines beginning with ';' or '#' are comments; lines without '=' are ignored;
//  - section and key names compare without regard to case; the first occurrence of a
//    key wins;
//  - a key present with an empty value reads as an empty text (integers: the default).
// The file is ANSI in the configured code page (the CodePage key, read first from the
// raw bytes, which is plain ASCII), or Unicode when it carries a byte-order mark or is
// valid UTF-8 (see TextFile.h).

namespace {
const QString kSection = QStringLiteral("configuration");

// The file's text as lines: for ANSI files each byte becomes the character of the same
// number (a Latin-1 view), so untouched lines are written back byte for byte; values are
// decoded through the code page only when they are read.
struct IniText
{
    TextEncoding encoding = TextEncoding::Ansi;
    QString view;

    QString decodeValue(const QString &v) const
    {
        return encoding == TextEncoding::Ansi ? AnsiCodec::decode(v.toLatin1()) : v;
    }
    QString encodeValue(const QString &v) const
    {
        return encoding == TextEncoding::Ansi ? QString::fromLatin1(AnsiCodec::encode(v)) : v;
    }
    QByteArray bytes() const
    {
        return encoding == TextEncoding::Ansi ? view.toLatin1() : encodeText(view, encoding);
    }
};

// A file that is too large, not a text file or not a regular file is not read at all
// (the reason in *problem): reading part of it and writing that back would cut it.
bool readIni(const QString &file, IniText &out, QString *problem = nullptr)
{
    sitefile::Contents contents = sitefile::read(file, sitefile::ConfigurationLimit);
    if (contents.ok() && sitefile::isBinary(contents.bytes))
        contents.problem = QStringLiteral("is not a text file");
    if (!contents.ok()) {
        if (problem)
            *problem = contents.problem;
        return false;
    }
    const QByteArray &bytes = contents.bytes;
    out.encoding = detectTextEncoding(bytes);
    out.view = out.encoding == TextEncoding::Ansi ? QString::fromLatin1(bytes) : decodeText(bytes, out.encoding);
    return true;
}

// One line of the file without its line end, and the line end ("\r\n", "\n" or "").
struct Line
{
    QString text;
    QString eol;
};

QList<Line> splitLines(const QString &view)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < view.size()) {
        const qsizetype lf = view.indexOf(QLatin1Char('\n'), start);
        if (lf < 0) {
            lines.append({view.mid(start), QString()});
            break;
        }
        const bool cr = lf > start && view.at(lf - 1) == QLatin1Char('\r');
        lines.append({view.mid(start, lf - start - (cr ? 1 : 0)), cr ? QStringLiteral("\r\n") : QStringLiteral("\n")});
        start = lf + 1;
    }
    return lines;
}

bool isComment(const QString &trimmed)
{
    return trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

// Whether a trimmed line is a "[name]" section line; its lower-case name in *name.
bool sectionLine(const QString &trimmed, QString *name)
{
    if (!trimmed.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    *name = trimBlanks(trimmed.mid(1, close - 1)).toLower();
    return true;
}

QString stripQuotes(const QString &v)
{
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

// Values of [Configuration] by lower-case key, in their file form (not yet decoded).
QHash<QString, QString> sectionValues(const QString &view)
{
    QHash<QString, QString> values;
    bool inSection = false;
    for (const Line &line : splitLines(view)) {
        const QString t = trimBlanks(line.text);
        if (t.isEmpty() || isComment(t))
            continue;
        QString section;
        if (sectionLine(t, &section)) {
            inSection = section == kSection;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = trimBlanks(t.left(eq)).toLower();
        if (!key.isEmpty() && !values.contains(key))
            values.insert(key, stripQuotes(trimBlanks(t.mid(eq + 1))));
    }
    return values;
}

// Reads typed values; values that cannot be used are noted in `problems`.
class KeyReader
{
public:
    KeyReader(const IniText &ini, const QHash<QString, QString> &values, QStringList &problems)
        : m_ini(ini), m_values(values), m_problems(problems)
    {
    }

    QString text(const char *key, const QString &def) const
    {
        const auto it = m_values.constFind(QString::fromLatin1(key).toLower());
        return it == m_values.cend() ? def : m_ini.decodeValue(*it);
    }

    int integer(const char *key, int def) const
    {
        const auto it = m_values.constFind(QString::fromLatin1(key).toLower());
        if (it == m_values.cend() || it->isEmpty())
            return def;
        bool ok = false;
        const int v = it->toInt(&ok, 10);
        if (ok)
            return v;
        m_problems << QStringLiteral("%1=%2 is not a whole number, using %3")
                          .arg(QString::fromLatin1(key), m_ini.decodeValue(*it))
                          .arg(def);
        return def;
    }

    bool boolean(const char *key, bool def) const { return integer(key, def ? 1 : 0) != 0; }

private:
    const IniText &m_ini;
    const QHash<QString, QString> &m_values;
    QStringList &m_problems;
};

// The stored default configuration, one entry per line; written with CR LF line ends.
const char *const kDefaultLines[] = {
    "[Configuration]",
    "#Server IP's the client should try to connect to, IP's are separated with a comma (\",\"), example:",
    "#  192.168.0.1,10.0.0.1,127.0.0.1",
    "#NOTE. port's count and IP count should MATCH",
    "ServerIPs=127.0.0.1",
    "",
    "#Server port's to which client should connect to, ports are separated with comma (\",\"), example:",
    "#  1600,2200,34343",
    "#NOTE. port count and IP count should MATCH",
    "ServerPorts=1600",
    "",
    "#Name of the initial schema to be shown after succesful login. For Example:",
    "# map",
    "# schema",
    "# startSchema",
    "DefaultSchema=map",
    "",
    "#Absolute or relative path to schemas, for example:",
    "# c:\\schemas\\",
    "#IF path contains only ONE character, it is used to map a drive under that name from \\\\serverIP\\web\\",
    "#USING web server user name and password.",
    "PathToSchemas=schemas/",
    "",
    "#Enables getting schemas through an intermediate web server.",
    "# WebServer=0 Turns intermediate web server OFF",
    "# WebServer=1 Turns intermediate web server ON",
    "WebServer=0",
    "",
    "#Username and password for connecting through intermediate web server.",
    "WebServer_UserName=",
    "WebServer_Password=",
    "",
    "#Font size on the screen and for printing",
    "FontSize=9",
    "FontPrintSize=10",
    "",
    "#Date and time formats for displaying various times and dates",
    "DateTime_Time=h:m:s.c",
    "DateTime_Date=D.N.Y",
    "DateTime_DateTime=h:m:s.c D.N.Y",
    "",
    "#Symbols for identifying trends of analog signals",
    "AnalogTrendDown=v",
    "AnalogTrendUp=^",
    "",
    "#Switches between event display and print modes. Modes available:",
    "# 0 = two line display",
    "# 1 = single line display with server time's displayed",
    "# as blue",
    "EventDisplayMode=1",
    "EventPrintMode=1",
    "",
    "#Location AND name of the log file to be written. It can be relative or absolute path",
    "LogFile=client.log",
    "",
    "#Level of logging. Different levels display different and different amounts of info. Available levels:",
    "# CRIT  = only critical messages",
    "# STD   = standard messages",
    "# DEBUG = for debugging only (=HUGE log file)",
    "LogLevel=STD",
    "",
    "#File used to rename elements on the screen to localize program for easier use",
    "LanguageFile=Language\\english.lng",
    "",
    "#Decides whether Events and History should be sorted by default by time or ID",
    "EventsSortedByID=0",
    "",
    "#Makes the workspace a little smaller to help displaying schematics designed for older Client software",
    "SmallerWorkspace=0",
    "",
    "#Korvel addition: code page of the 8-bit texts of the server protocol, the translation",
    "#and movie variable files and this file. Available pages:",
    "# windows-1257 (Baltic), windows-1252 (Western), windows-1251 (Cyrillic), windows-1250 (Central European)",
    "CodePage=windows-1257",
    "",
    "#Korvel addition: schema movie player.",
    "# Player=web   plays the schema movies in the built-in web engine",
    "# Player=trace plays no movie: records every player operation (to the file PlayerTrace when set)",
    "#              and replays the movie commands listed beside each movie; for tests and diagnosis",
    "# PlayerControl = local channel name through which a test injects movie commands (empty = none)",
    "Player=web",
    "PlayerTrace=",
    "PlayerControl=",
    "# PlayerFrameRate = frames a second the web player draws schema movies at (0 = the",
    "#                   movie's own rate); every frame is drawn in full, so this is what",
    "#                   a schematic costs on a machine that draws in software",
    "PlayerFrameRate=3",
    "",
    "#Korvel addition: folder under which a one-letter PathToSchemas drive is mounted on Linux",
    "#(drive T is looked for in DriveMountRoot/T)",
    "DriveMountRoot=/mnt",
};

bool saveFile(const QString &file, const QByteArray &bytes, QString *error)
{
    QSaveFile out(file);
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}
} // namespace

QString applySchemaPathSeparators(const QString &value)
{
    if (value.isEmpty() || value.endsWith(QLatin1Char('/')) || value.endsWith(QLatin1Char('\\')))
        return value;
    QString v = value;
    if (v.contains(QLatin1Char('\\')))
        v += QLatin1Char('\\');
    if (v.contains(QLatin1Char('/')))
        v += QLatin1Char('/');
    return v;
}

QStringList splitCommandParams(const QString &text)
{
    QStringList out;
    QString current;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (!current.isEmpty())
                out << current;
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.isEmpty())
        out << current;
    return out;
}

int logLevelFromText(const QString &text)
{
    if (text.compare(QLatin1String("CRIT"), Qt::CaseInsensitive) == 0)
        return 0;
    if (text.compare(QLatin1String("WATCH"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("DEBUG"), Qt::CaseInsensitive) == 0)
        return 2;
    return 1;
}

QString chooseConfigurationFile(const QStringList &args, const QString &startDir)
{
    const QDir dir(startDir);
    for (const QString &arg : args) {
        if (arg.isEmpty() || arg.startsWith(QLatin1Char('-')))
            continue;
        const QFileInfo info(dir, arg);
        if (info.isFile())
            return info.absoluteFilePath();
    }
    return dir.absoluteFilePath(QStringLiteral("client.ini"));
}

Configuration readConfiguration(const QString &file, const QStringList &args, const QString &startDir)
{
    Configuration c;
    c.fileName = file;
    c.startDir = startDir;

    IniText ini;
    QString unreadable;
    c.fileRead = readIni(file, ini, &unreadable);
    if (!unreadable.isEmpty())
        c.problems << QStringLiteral("%1 %2, using the defaults").arg(file, unreadable);
    QHash<QString, QString> values = sectionValues(ini.view);

    // The code page comes first: every other text value is decoded through it.
    {
        const auto it = values.constFind(QStringLiteral("codepage"));
        const QString page = it == values.cend() || it->isEmpty() ? c.CodePage : trimBlanks(*it);
        if (!AnsiCodec::setCodePage(page)) {
            c.problems << QStringLiteral("CodePage=%1 is not a known code page (%2), using %3")
                              .arg(page, AnsiCodec::knownCodePages().join(QStringLiteral(", ")), c.CodePage);
            AnsiCodec::setCodePage(c.CodePage);
        }
        c.CodePage = AnsiCodec::codePage();
    }

    const KeyReader r(ini, values, c.problems);

    // Server lists: split at every comma (entries kept as written), then the longer
    // list is shortened from its end to the length of the shorter one.
    c.serverIPs = r.text("ServerIPs", QStringLiteral("127.0.0.1,127.0.0.1")).split(QLatin1Char(','));
    c.serverPorts = r.text("ServerPorts", QStringLiteral("1600,1600")).split(QLatin1Char(','));
    const qsizetype servers = qMin(c.serverIPs.size(), c.serverPorts.size());
    c.serverIPs.resize(servers);
    c.serverPorts.resize(servers);

    c.AlarmsAutoDeleteNormal = r.boolean("AlarmsAutoDeleteNormal", c.AlarmsAutoDeleteNormal);
    c.ShowSystemMessages = r.integer("ShowSystemMessages", c.ShowSystemMessages);
    c.DefaultSchema = r.text("DefaultSchema", c.DefaultSchema);
    c.EventsSortedByID = r.boolean("EventsSortedByID", c.EventsSortedByID);
    c.SmallerWorkspace = r.boolean("SmallerWorkspace", c.SmallerWorkspace);
    c.WebServer = r.boolean("WebServer", c.WebServer);
    c.WebServer_UserName = r.text("WebServer_UserName", c.WebServer_UserName);
    c.WebServer_Password = r.text("WebServer_Password", c.WebServer_Password);
    c.FontSize = r.integer("FontSize", c.FontSize);
    c.FontPrintSize = r.integer("FontPrintSize", c.FontPrintSize);
    c.DateTime_Time = r.text("DateTime_Time", c.DateTime_Time);
    c.DateTime_Date = r.text("DateTime_Date", c.DateTime_Date);
    c.DateTime_DateTime = r.text("DateTime_DateTime", c.DateTime_DateTime);
    c.AnalogTrendDown = r.text("AnalogTrendDown", c.AnalogTrendDown);
    c.AnalogTrendUp = r.text("AnalogTrendUp", c.AnalogTrendUp);
    c.PathToSchemasValue = r.text("PathToSchemas", c.PathToSchemas);
    c.CMDParamsValue = r.text("CMDParams", QString());
    c.EventPrintMode = r.integer("EventPrintMode", c.EventPrintMode);
    c.LogFile = toLocalPath(r.text("LogFile", c.LogFile));
    c.StartupSWF = r.text("StartupSWF", c.StartupSWF);
    const QString logLevel = r.text("LogLevel", QStringLiteral("STD"));
    c.OnlyFlashView = r.boolean("OnlyFlashView", c.OnlyFlashView);
    c.MultiDisplay = r.boolean("MultiDisplay", c.MultiDisplay);
    c.AutoLoginUser = r.text("AutoLoginUser", c.AutoLoginUser);
    c.AutoLogin = r.boolean("AutoLogin", c.AutoLogin);
    c.AutoLoginPIN = r.text("AutoLoginPIN", c.AutoLoginPIN);
    c.ForceProtVersion = r.integer("ForceProtVersion", c.ForceProtVersion);
    const QString languageFile = r.text("LanguageFile", c.LanguageFile);
    c.closeOnControlSuccess = r.integer("closeOnControlSuccess", c.closeOnControlSuccess);

    const QString player = trimBlanks(r.text("Player", c.Player)).toLower();
    if (player == QLatin1String("web") || player == QLatin1String("trace"))
        c.Player = player;
    else
        c.problems << QStringLiteral("Player=%1 is neither web nor trace, using %2").arg(player, c.Player);
    c.PlayerTrace = toLocalPath(r.text("PlayerTrace", c.PlayerTrace));
    c.PlayerControl = r.text("PlayerControl", c.PlayerControl);
    const int frameRate = r.integer("PlayerFrameRate", c.PlayerFrameRate);
    if (frameRate >= 0 && frameRate <= 120)
        c.PlayerFrameRate = frameRate;
    else
        c.problems << QStringLiteral("PlayerFrameRate=%1 is not 0 to 120, using %2").arg(frameRate).arg(c.PlayerFrameRate);
    c.DriveMountRoot = toLocalPath(r.text("DriveMountRoot", c.DriveMountRoot));

    // PathToSchemas: trailing separators, then made absolute when it names a folder
    // below the working directory. The absolute form ends in a separator, as the schema
    // location step would make it (movie names are appended to the location).
    QString location = applySchemaPathSeparators(c.PathToSchemasValue);
    const QString below = startDir + QLatin1Char('/') + toLocalPath(location);
    if (QFileInfo(below).isDir())
        location = applySchemaPathSeparators(QDir::toNativeSeparators(QDir::cleanPath(below)));
    c.PathToSchemas = location;

    c.CMDParams = splitCommandParams(c.CMDParamsValue);

    c.LogLevel = logLevelFromText(trimBlanks(logLevel));

    // ForceProtVersion: 0 negotiates; the version in use is capped at the highest
    // version this client speaks. A negative value means nothing and is treated as 0.
    if (c.ForceProtVersion < 0)
        c.problems << QStringLiteral("ForceProtVersion=%1 is below 0, negotiating the version").arg(c.ForceProtVersion);
    c.ProtVersionToUse = qBound(0, c.ForceProtVersion, 4);

    // Relative names are taken from the current directory; no file, no translation.
    c.LanguageFile = toLocalPath(languageFile);
    if (!QFileInfo(c.LanguageFile).isFile())
        c.LanguageFile.clear();

    if (args.contains(QStringLiteral("--write-def-conf"))) {
        QString error;
        c.defaultWritten = writeDefaultConfiguration(file, &error);
        if (!c.defaultWritten)
            c.problems << QStringLiteral("Could not write the default configuration to %1: %2").arg(file, error);
    }
    return c;
}

void registerConfigurationSecrets(const Configuration &config, ClientLog &log)
{
    log.addSecret(config.WebServer_Password);
    log.addSecret(config.AutoLoginPIN);
}

void logConfiguration(const Configuration &config, ClientLog &log, const SchemaLocationStep &schemaLocationStep)
{
    for (const QString &problem : config.problems)
        log.log(ClientLog::Critical, QStringLiteral("CONF: ") + problem);
    if (config.defaultWritten)
        log.log(ClientLog::Standard, QStringLiteral("CONF: Default configuration written to ") + config.fileName);
    log.log(ClientLog::Standard, config.WebServer ? QStringLiteral("CONF: WebServer == yes") : QStringLiteral("CONF: WebServer == no"));
    if (!config.WebServer && schemaLocationStep)
        schemaLocationStep();
    log.log(ClientLog::Standard, QStringLiteral("CONF: IP: ") + config.serverIPs.value(0));
    log.log(ClientLog::Standard, QStringLiteral("CONF: PORT: ") + config.serverPorts.value(0));
    log.log(ClientLog::Standard, QStringLiteral("CONF: Language file: ") + config.LanguageFile);
    log.log(ClientLog::Standard, QStringLiteral("CONF: Default schema: ") + config.DefaultSchema);
}

QByteArray defaultConfigurationFile()
{
    QByteArray out;
    for (const char *line : kDefaultLines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

bool writeDefaultConfiguration(const QString &file, QString *error)
{
    return saveFile(file, defaultConfigurationFile(), error);
}

bool writeConfigurationKey(const QString &file, const QString &key, const QString &value)
{
    const QString k = trimBlanks(key);
    auto breaksLine = [](const QString &s) {
        return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')) || s.contains(QChar(0));
    };
    if (k.isEmpty() || k != key || breaksLine(k) || k.contains(QLatin1Char('=')) || k.startsWith(QLatin1Char('['))
        || isComment(k) || breaksLine(value))
        return false;

    IniText ini;
    const bool exists = QFileInfo::exists(file);
    if (exists && !readIni(file, ini))
        return false;
    if (!exists)
        ini.encoding = TextEncoding::Ansi;
    const QString encodedValue = ini.encodeValue(value);
    if (ini.decodeValue(encodedValue) != value)
        return false; // the code page cannot carry the value

    QList<Line> lines = splitLines(ini.view);
    // Line end of new lines: the file's own (its first line end), CR LF for a new file.
    QString eol = QStringLiteral("\r\n");
    for (const Line &l : lines)
        if (!l.eol.isEmpty()) {
            eol = l.eol;
            break;
        }

    bool inSection = false;
    qsizetype sectionStart = -1;
    qsizetype insertAfter = -1; // last non-blank line of the section
    bool done = false;
    for (qsizetype i = 0; i < lines.size() && !done; ++i) {
        const QString t = trimBlanks(lines[i].text);
        QString section;
        if (!isComment(t) && sectionLine(t, &section)) {
            if (inSection)
                break; // first [Configuration] section ends here
            inSection = section == kSection;
            if (inSection)
                sectionStart = insertAfter = i;
            continue;
        }
        if (!inSection)
            continue;
        if (!t.isEmpty())
            insertAfter = i;
        if (t.isEmpty() || isComment(t))
            continue;
        const qsizetype eq = lines[i].text.indexOf(QLatin1Char('='));
        if (eq <= 0 || trimBlanks(lines[i].text.left(eq)).compare(k, Qt::CaseInsensitive) != 0)
            continue;
        // Keep the key as written and the blanks after '='.
        qsizetype valueStart = eq + 1;
        while (valueStart < lines[i].text.size()
               && (lines[i].text.at(valueStart) == QLatin1Char(' ') || lines[i].text.at(valueStart) == QLatin1Char('\t')))
            ++valueStart;
        lines[i].text = lines[i].text.left(valueStart) + encodedValue;
        done = true;
    }

    if (!done) {
        const QString keyLine = k + QLatin1Char('=') + encodedValue;
        if (sectionStart >= 0) {
            if (lines[insertAfter].eol.isEmpty())
                lines[insertAfter].eol = eol;
            lines.insert(insertAfter + 1, {keyLine, eol});
        } else {
            if (!lines.isEmpty() && lines.last().eol.isEmpty())
                lines.last().eol = eol;
            lines.append({QStringLiteral("[Configuration]"), eol});
            lines.append({keyLine, eol});
        }
    }

    QString text;
    for (const Line &l : lines)
        text += l.text + l.eol;
    ini.view = text;
    return saveFile(file, ini.bytes(), nullptr);
}
