/*
 * Carries out the commands a schema movie sends through fsCommand, and the server's client
 * commands aimed at the movie. FlashFSCommand queues each command and drains the queue in order,
 * so commands arriving during a modal dialog run after the current one. runCommand dispatches by
 * name to the level registry, the file helper, the signal port, the system status, the player and
 * the URL opener. Optional parts (port, host, player, opener, sender) are skipped when unset.
 * savetoserver and openfromserver become client packages, and handleClientCommand writes the
 * server's replies back into the movie.
 */
#include "schema/FlashCommandUnit.h"

#include "app/ClientLog.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"
#include "link/SystemStatusUnit.h"
#include "schema/FlashFilesUnit.h"
#include "schema/FlashLevelsUnit.h"
#include "schema/FlashNaming.h"
#include "schema/FlashSignalPort.h"
#include "schema/MoviePlayer.h"
#include "schema/SchemaHost.h"
#include "schema/SelectSchemaUnit.h"

#include <QDir>

#include <exception>
#include <QUrl>

using FlashNaming::toInt;

namespace {
constexpr int MaxTitleLength = 200;
}

FlashCommandBridge::FlashCommandBridge(ClientLog &log, FlashLevels &levels, SchemaList &schemas, FlashFiles &files,
                                       SystemStatus &status)
    : m_log(log), m_levels(levels), m_schemas(schemas), m_files(files), m_status(status)
{
}

void FlashCommandBridge::FlashFSCommand(const QString &senderClass, const QString &command, const QString &rawArgs)
{
    // A command may open a modal dialog (the save dialog of "savefile"), whose event loop
    // delivers the movie's next commands while this one is still being handled. They
    // wait and run afterwards, in order: the lines written after "savefile" belong in
    // the file chosen there, not in the one before.
    m_pending.push_back({senderClass, command, rawArgs});
    if (m_running)
        return;
    m_running = true;
    // A failing command still reaches the caller's handler, after the others have run.
    std::exception_ptr failure;
    // Commands queued during a runCommand call are appended here and run by this same loop. Only
    // the first exception is kept; later ones are dropped.
    while (!m_pending.empty()) {
        const Pending next = std::move(m_pending.front());
        m_pending.pop_front();
        try {
            runCommand(next.senderClass, next.command, next.args);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    // The flag is cleared before the rethrow, so the next call starts a fresh drain and does not
    // just queue.
    m_running = false;
    if (failure)
        std::rethrow_exception(failure);
}

// Exact names plus three prefixes. Example: "sendINF3" is known through the "sendINF" prefix; this
// list has to stay in step with runCommand.
bool FlashCommandBridge::isKnownCommand(const QString &command)
{
    static const QStringList names = {
        QStringLiteral("setcontrol"), QStringLiteral("SetAnalog"), QStringLiteral("mess"),
        QStringLiteral("loaded"),     QStringLiteral("senddata"),  QStringLiteral("remdata"),
        QStringLiteral("baseID"),     QStringLiteral("setFcoef"),  QStringLiteral("conc"),
        QStringLiteral("genDBC"),     QStringLiteral("remDBC"),    QStringLiteral("hold"),
        QStringLiteral("sendDPL"),    QStringLiteral("remDPL"),    QStringLiteral("openFile"),
        QStringLiteral("run"),        QStringLiteral("setAunit"),  QStringLiteral("WORKFOLD"),
        QStringLiteral("CLIENT"),     QStringLiteral("filename"),  QStringLiteral("savecfg"),
        QStringLiteral("closefile"),  QStringLiteral("getcfg"),    QStringLiteral("savefile"),
        QStringLiteral("saveline"),   QStringLiteral("readfile"),  QStringLiteral("explore"),
        QStringLiteral("file"),
    };
    return names.contains(command) || command.startsWith(QLatin1String("sendINF"))
        || command.startsWith(QLatin1String("savetoserver")) || command.startsWith(QLatin1String("openfromserver"));
}

void FlashCommandBridge::runCommand(const QString &senderClass, const QString &command, const QString &rawArgs)
{
    // Args are trimmed once, so both the log line and each handler see the same text.
    const QString args = rawArgs.trimmed();
    m_log.log(1, senderClass + QStringLiteral(": ") + command + QStringLiteral(", ") + args);
    // A command added here goes into isKnownCommand() as well.

    if (command == u"setcontrol" || command == u"SetAnalog") {
        // An element name the levels do not know is silently ignored.
        if (const BindingEntry *entry = m_levels.findElement(args)) {
            const int number = entry->signalNumber();
            if (m_port)
                m_port->openSignal(number);
            else
                m_log.log(1, QStringLiteral("%1: no signal dialogs for signal %2").arg(command).arg(number));
        }
    } else if (command == u"mess") {
        if (m_host)
            m_host->showMessage(QStringLiteral("Mess from flash: ") + args);
    } else if (command == u"loaded") {
        loaded(args);
    } else if (command == u"senddata") {
        // The character after the last dot picks the target. "a.b.#x" goes to the system status
        // and "a.b" is bound. With no dot, dot is -1, so "#x" also goes to status. Empty args are
        // bound.
        const qsizetype dot = args.lastIndexOf(u'.');
        if (dot + 1 < args.size() && args.at(dot + 1) == u'#')
            m_status.announceStatusElement(args);
        else
            m_levels.bind(args, true);
    } else if (command == u"remdata") {
        m_levels.bind(args, false);
    } else if (command == u"baseID") {
        setLevelValue("baseID", QStringLiteral("baseID"), args);
    } else if (command == u"setFcoef") {
        setLevelValue("setFcoef", QStringLiteral("feederBase"), args);
    } else if (command == u"conc") {
        setLevelValue("conc", QStringLiteral("conc"), args);
    } else if (command == u"genDBC") {
        m_levels.generateBindings(args, true);
    } else if (command == u"remDBC") {
        m_levels.generateBindings(args, false);
    } else if (command == u"hold") {
        // Non-numeric args set holdLevel to -1 and mark no level as held.
        const auto level = toInt(args);
        m_levels.holdLevel = level ? *level : -1;
        if (level) {
            m_levels.markHeld(*level);
            m_status.levelHeld(*level);
        }
    } else if (command == u"sendDPL") {
        if (!args.isEmpty())
            m_levels.bind(args, true);
    } else if (command == u"remDPL") {
        // Overlay entries are collected first and unbound in a second pass, so no unbind runs
        // while entries() is being walked.
        struct Dpl { QString name; int signal; int level; };
        std::vector<Dpl> overlay;
        for (const BindingEntry &e : m_levels.entries()) {
            if (e.elementKind() == BindingEntry::OverlayElement)
                overlay.push_back({e.elementName(), e.signalNumber(), e.movieLevel()});
        }
        for (const Dpl &d : overlay)
            m_levels.bind(d.name, false, d.signal, BindingEntry::OverlayElement, d.level);
    } else if (command.startsWith(QLatin1String("sendINF"))) {
        sendInfo(command, args);
    } else if (command == u"openFile") {
        openFile(args);
    } else if (command == u"run") {
        run(args);
    } else if (command == u"setAunit") {
        // Only the exact text "true" sets the flag. Without a current level, the command does
        // nothing.
        if (LevelEntry *level = m_levels.currentLevelEntry())
            level->unitInValue = args == u"true";
    } else if (command == u"WORKFOLD") {
        m_files.workFold();
    } else if (command == u"CLIENT") {
        if (m_player)
            m_player->setVariable(QStringLiteral("_level1000.client"), QStringLiteral("true"));
    } else if (command == u"filename") {
        m_files.fileName(args);
    } else if (command == u"savecfg") {
        m_files.appendLine(args);
    } else if (command == u"closefile") {
        m_files.closeFile();
    } else if (command == u"getcfg") {
        m_files.getCfg(args, m_levels.levelPrefix);
    } else if (command.left(12) == u"savetoserver") {
        // The key is whatever follows the 12-letter name and one separator character. Example:
        // "savetoserver:abc" gives key "abc", and args become the package content.
        const QString key = command.mid(13);
        m_log.log(0, QStringLiteral("Flash: ") + command.left(12));
        m_log.log(0, QStringLiteral("Flash: ") + key);
        sendClientCommand("savefile:flash", key, args);
    } else if (command.left(14) == u"openfromserver") {
        // Same layout as savetoserver with a 14-letter name: "openfromserver:abc" gives key "abc".
        const QString key = command.mid(15);
        m_log.log(0, QStringLiteral("Flash: ") + command.left(14));
        m_log.log(0, QStringLiteral("Flash: ") + key);
        sendClientCommand("openfile:flash", key, args);
    } else if (command == u"savefile") {
        m_files.saveFile(args);
    } else if (command == u"saveline") {
        m_files.appendLine(args);
    } else if (command == u"readfile") {
        m_files.readFile(args, m_levels.levelPrefix);
    } else if (command == u"explore") {
        m_files.explore(args);
    } else if (command == u"file") {
        m_files.deleteFile(args);
    }
}

// A non-integer value is logged under errorName and changes nothing; a missing current level also
// changes nothing. Any what other than baseID or setFcoef sets conc.
void FlashCommandBridge::setLevelValue(const char *what, const QString &errorName, const QString &args)
{
    const auto value = toInt(args);
    if (!value) {
        m_log.log(0, QStringLiteral("error fsCommand \"%1 %2\"").arg(errorName, args));
        return;
    }
    LevelEntry *level = m_levels.currentLevelEntry();
    if (!level)
        return;
    const QLatin1String w(what);
    if (w == QLatin1String("baseID"))
        level->baseID = *value;
    else if (w == QLatin1String("setFcoef"))
        level->Fcoef = *value;
    else
        level->conc = *value;
}

// Parses "level:name;flag". Example: "3:Main;0" gives level "3", name "Main" and unit flag false.
// Without a colon, the first character is the level, so "3Main" also gives "3" and "Main". Without
// ';', the flag is true.
void FlashCommandBridge::loaded(const QString &text)
{
    QString levelText, rest;
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 0) {
        levelText = text.left(colon);
        rest = text.mid(colon + 1);
    } else {
        levelText = text.left(1);
        rest = text.mid(1);
    }
    QString name = rest;
    bool unitFlag = true;
    const qsizetype semi = rest.indexOf(u';');
    if (semi >= 0) {
        name = rest.left(semi);
        unitFlag = rest.mid(semi + 1) != u"0";
    }
    name.truncate(MaxTitleLength);

    // 1. The level.
    const std::optional<int> level = toInt(levelText);
    // The level text and number are stored even when the text is not a number; the number is then
    // empty.
    m_levels.currentLevelText = levelText;
    m_levels.currentLevelNumber = level;
    if (!level) {
        m_log.log(1, QStringLiteral("invalid flashLevel: ") + levelText);
    } else {
        m_status.levelLoaded(*level);
        m_levels.adoptServerElements(*level);
    }

    // 2. Units.
    m_levels.currentUnitFlag = unitFlag;
    m_levels.applyUnitFlag(level, unitFlag);

    // 3. A schema the movie changed to by itself: ask the server for its data.
    m_schemaTitle = name;
    // When the fresh-load mark is not set, the movie changed schema by itself, so the schema list
    // is asked to load the named schema.
    const bool fresh = m_levels.freshLoadMark;
    if (!fresh)
        m_schemas.loadSchemaByName(name, false);

    // 4. The level registry.
    m_levels.registerLevel(level, name, m_levels.holdLevel, fresh);

    // 5. Bridge state.
    m_levels.holdLevel = -1;
    // The prefix uses the raw level text and is what getcfg and readfile receive.
    m_levels.levelPrefix = QStringLiteral("_level") + levelText;
    m_levels.freshLoadMark = false;

    // 6. Refresh the movie.
    if (m_player && m_host)
        m_player->setVariable(QStringLiteral("_level0.dispname"), m_host->dispName());
    if (m_port)
        m_port->refreshAll();
    m_files.resetToSchema(name);
    if (m_player)
        m_player->setVariable(QStringLiteral("_level1001.hist.items.curfold"), QStringLiteral("....") + name);
}

void FlashCommandBridge::sendInfo(const QString &command, const QString &args)
{
    // The digit at index 7 is the information number: "sendINF2" gives 2. A shorter command or a
    // non-digit there is logged and dropped.
    const auto k = toInt(QStringView(command).mid(7, 1));
    if (command.size() < 8 || !k) {
        m_log.log(1, QStringLiteral("fsCommand %1: no information number").arg(command));
        return;
    }
    const qsizetype dot = args.lastIndexOf(u'.');
    if (dot < 0)
        return;
    // The element name is everything before the last dot in args. A result of -1 means no signal
    // is bound, and nothing is sent.
    const int number = m_levels.elementSignal(args.left(dot)).signalNumber;
    if (number == -1)
        return;
    if (m_port)
        m_port->sendInfo(number, *k, args);
    else
        m_log.log(1, QStringLiteral("%1: no signal information for signal %2").arg(command).arg(number));
}

void FlashCommandBridge::openFile(const QString &args)
{
    if (!m_opener || args.isEmpty())
        return;
    // A one-letter location uses that drive's schema folder, and a location with "://" is joined
    // as a URL. Anything else resolves against the files' base directory, so "schemas/" with
    // "a\b.pdf" becomes base/schemas/a/b.pdf, while an absolute folder stays as given.
    const QString location = m_schemas.schemaLocation();
    QString path = args;
    path.replace(u'\\', u'/');
    QUrl url;
    if (location.size() == 1) {
        url = QUrl::fromLocalFile(m_schemas.driveSchemaFolder(location.at(0)) + path);
    } else if (location.contains(QLatin1String("://"))) {
        url = QUrl(location + path);
    } else {
        QString folder = location;
        folder.replace(u'\\', u'/');
        url = QUrl::fromLocalFile(QDir(m_files.baseDirectory()).absoluteFilePath(folder + path));
    }
    m_opener->openUrl(url);
}

void FlashCommandBridge::run(const QString &args)
{
    if (!m_opener || args.isEmpty())
        return;
    // A relative path resolves against the files' base directory. AssumeLocalFile makes ambiguous
    // input a local file rather than a web address.
    m_opener->openUrl(QUrl::fromUserInput(args, m_files.baseDirectory(), QUrl::AssumeLocalFile));
}

void FlashCommandBridge::sendClientCommand(const char *verb, const QString &key, const QString &content)
{
    if (!m_sender)
        return;
    // A 'c' package carrying three strings in order: verb, key, content. Nothing is sent without a
    // sender.
    MessageWriter w{'c'};
    w.writeString(QString::fromLatin1(verb)).writeString(key).writeString(content);
    m_sender->sendPackage(w);
}

void FlashCommandBridge::handleClientCommand(MessageReader &r)
{
    // Only two commands are handled. Any other is ignored, and its remaining fields are left
    // unread.
    const QString command = r.readString();
    if (command == u"refresh:flash") {
        m_log.log(0, QStringLiteral("command: refreshflash"));
        if (m_player)
            m_player->tCallFrame(QStringLiteral("_level1000"), 2);
    } else if (command == u"openfile:flash") {
        const QString name = r.readString();
        // Name and value are read in that order; this is the server's reply to an openfromserver
        // request, and it sets one movie variable.
        const QString value = r.readString();
        m_log.log(0, QStringLiteral("command: openfileflash"));
        if (m_player)
            m_player->setVariable(name, value);
    }
}
