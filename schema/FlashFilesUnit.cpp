/*
 * Carries out the movie's file commands inside a base directory: variable files under "CFG/",
 * saved sets under the work folder's "Fix/<title>/" tree, and one output file that later lines are
 * appended to. Each movie-supplied name passes two checks, isConfined on the text and then staysIn
 * on the resolved path, before anything is opened. m_outputFile is the state the commands share:
 * fileName, getCfg and saveFile set it, appendLine and closeFile write to it, and every refusal or
 * cancelled dialog clears it so lines are dropped. resetToSchema, then explore, set m_fixFolder,
 * which saveFile, readFile, deleteFile and the file browser all work in.
 */
#include "schema/FlashFilesUnit.h"

#include "app/ClientLog.h"
#include "app/SiteFile.h"
#include "link/AnsiCodec.h"
#include "schema/MoviePlayer.h"
#include "schema/SchemaHost.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString CfgFolder = QStringLiteral("CFG/");
const QString FixFolder = QStringLiteral("Fix/");
const QString BrowserLevel = QStringLiteral("_level1001");
constexpr int MaxReadFilePairs = 1000;
constexpr int RotationEntries = 10;  // listing entries, "." and ".." included

// Appends without truncating; a short write counts as failure, so the caller logs it.
bool appendBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return f.write(bytes) == bytes.size();
}

} // namespace

FlashFiles::FlashFiles(ClientLog &log) : m_log(log) {}

// Only turns '\' into '/'; "a\..\b" becomes "a/../b", which isConfined then refuses because of its
// ".." segment.
QString FlashFiles::normalized(const QString &name) const
{
    QString n = name;
    n.replace(u'\\', u'/');
    return n;
}

// Takes the text before the first '.' and drops trailing blanks, so "CON.cfg", "nul  .x" and
// "com3" are devices; "COM0", "COM10" and "CONSOLE" are not.
bool FlashFiles::isDeviceName(QStringView part)
{
    // Windows opens these devices under any folder and with any extension ("CON.cfg").
    QStringView base = part.left(part.indexOf(u'.') < 0 ? part.size() : part.indexOf(u'.'));
    while (!base.isEmpty() && base.back() == u' ')
        base.chop(1);
    static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                        QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    for (const QString &d : devices)
        if (base.compare(d, Qt::CaseInsensitive) == 0)
            return true;
    return base.size() == 4
        && (base.left(3).compare(u"COM", Qt::CaseInsensitive) == 0 || base.left(3).compare(u"LPT", Qt::CaseInsensitive) == 0)
        && base.at(3) >= u'1' && base.at(3) <= u'9';
}

// An empty name passes, since its single empty segment is neither ".." nor a device, so callers
// that need a file name check isEmpty themselves.
bool FlashFiles::isConfined(const QString &name)
{
    if (name.startsWith(u'/') || name.contains(u':') || name.contains(QChar(0)))
        return false;
    for (QStringView part : QStringView(name).split(u'/')) {
        if (part == u".." || isDeviceName(part))
            return false;
    }
    return true;
}

bool FlashFiles::staysIn(const QString &folder, const QString &relative) const
{
    return sitefile::staysInside(absolute(relative), absolute(folder));
}

bool FlashFiles::refuse(const char *command, const QString &name)
{
    m_log.log(0, QStringLiteral("fsCommand %1: refused file name \"%2\"").arg(QLatin1String(command), name));
    return false;
}

bool FlashFiles::refuseOutput(const char *command, const QString &name)
{
    // The previous output file stops being the target: the lines that follow are
    // dropped (and logged) rather than appended to another file.
    m_outputFile.clear();
    return refuse(command, name);
}

QString FlashFiles::absolute(const QString &relative) const
{
    // With no base set, names resolve against the process's current directory.
    return QDir(m_base.isEmpty() ? QDir::currentPath() : m_base).filePath(relative);
}

bool FlashFiles::createEmpty(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_log.log(0, QStringLiteral("EXCEPT #fs02 cannot create %1: %2").arg(path, f.errorString()));
        return false;
    }
    return true;
}

// Fix folders are joined onto the work folder, so before this call they lie directly under the
// base.
void FlashFiles::workFold() { m_workFolder = CfgFolder; }

// Creates the CFG folder first so that the link check below resolves against an existing folder.
// The chosen file is truncated to empty even if it held data; compare getCfg, which keeps the
// content.
bool FlashFiles::fileName(const QString &rawName)
{
    const QString name = normalized(rawName);
    if (!isConfined(name) || name.isEmpty())
        return refuseOutput("filename", rawName);
    QDir().mkpath(absolute(CfgFolder));
    const QString relative = CfgFolder + name + QLatin1String(".cfg");
    if (!staysIn(CfgFolder, relative))
        return refuseOutput("filename", rawName);
    m_outputFile = relative;
    createEmpty(absolute(m_outputFile));
    if (m_host)
        m_host->showMessage(QStringLiteral("Save to file: ") + m_outputFile);
    return true;
}

void FlashFiles::appendLine(const QString &line)
{
    if (m_outputFile.isEmpty()) {
        m_log.log(1, QStringLiteral("fsCommand: no output file for \"%1\"").arg(line));
        return;
    }
    // A file of the folder may have been swapped for a link since it was chosen.
    if (QDir::isRelativePath(m_outputFile) && !staysIn(CfgFolder, m_outputFile)) {
        m_log.log(0, QStringLiteral("fsCommand: output file %1 leads out of its folder, line dropped").arg(m_outputFile));
        return;
    }
    // Each line goes out in the ANSI code page with a CRLF ending, which is what readPairs strips
    // again.
    QByteArray bytes = AnsiCodec::encode(line);
    bytes.append("\r\n");
    if (!appendBytes(absolute(m_outputFile), bytes))
        m_log.log(0, QStringLiteral("EXCEPT #fs03 cannot write %1").arg(m_outputFile));
}

// Writes the terminator that readPairs stops at; the output file stays selected afterwards.
void FlashFiles::closeFile() { appendLine(QStringLiteral("END")); }

// The file is split on '\n' with a trailing '\r' removed from each line, so both line endings
// work. Lines alternate name and value; a missing last value reads as empty: "a\n1\nb\n" yields
// (a,"1") and (b,""). An empty file yields no pairs and still succeeds. maxPairs below zero means
// no limit.
bool FlashFiles::readPairs(const QString &path, int maxPairs, bool stopAtValueEnd, Pairs &out, QString *problem)
{
    out.clear();
    sitefile::Contents file = sitefile::read(path, sitefile::MovieVariablesLimit);
    if (file.ok() && file.bytes.contains('\0'))
        file.problem = QStringLiteral("is not a text file");
    if (!file.ok()) {
        if (problem)
            *problem = file.exists ? file.problem : QStringLiteral("does not exist");
        return false;
    }
    const QByteArray &all = file.bytes;
    QList<QByteArray> lines = all.split('\n');
    // A final newline would otherwise add an empty name line.
    if (!all.isEmpty() && all.endsWith('\n'))
        lines.removeLast();
    if (all.isEmpty())
        lines.clear();
    auto line = [&](qsizetype i) {
        QByteArray l = i < lines.size() ? lines.at(i) : QByteArray();
        if (l.endsWith('\r'))
            l.chop(1);
        return AnsiCodec::decode(l);
    };
    for (qsizetype i = 0; i < lines.size() && (maxPairs < 0 || int(out.size()) < maxPairs); i += 2) {
        const QString name = line(i);
        if (name == u"END")
            break;
        const QString value = line(i + 1);
        if (stopAtValueEnd && value == u"END")
            break;
        out.emplace_back(name, value);
    }
    return true;
}

void FlashFiles::setVariables(const Pairs &pairs, const QString &levelPrefix)
{
    if (!m_player)
        return;
    for (const auto &[name, value] : pairs)
        m_player->setVariable(levelPrefix + u'.' + name, value);
}

// A missing file is not an error: nothing is set, yet the name becomes the output file without
// being truncated, so later lines are appended after the existing pairs.
bool FlashFiles::getCfg(const QString &rawName, const QString &levelPrefix)
{
    const QString name = normalized(rawName);
    if (!isConfined(name) || name.isEmpty())
        return refuseOutput("getcfg", rawName);
    const QString relative = CfgFolder + name + QLatin1String(".cfg");
    if (!staysIn(CfgFolder, relative))
        return refuseOutput("getcfg", rawName);
    const QString path = absolute(relative);
    if (QFileInfo::exists(path)) {
        Pairs pairs;
        QString problem;
        if (readPairs(path, -1, false, pairs, &problem))
            setVariables(pairs, levelPrefix);
        else
            m_log.log(0, QStringLiteral("EXCEPT #fs04 cannot read %1: it %2").arg(relative, problem));
    }
    m_outputFile = relative;
    return true;
}

// The listing includes "." and "..", so a folder with 11 or more entries loses one file: the
// regular file with the oldest modification time among those whose name sorts before "99". Only
// one file goes per call.
void FlashFiles::rotate(const QString &folder)
{
    QDir dir(folder);
    const QFileInfoList all = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
    if (all.size() <= RotationEntries)
        return;
    const QFileInfo *oldest = nullptr;
    for (const QFileInfo &fi : all) {
        if (!fi.isFile() || !(fi.fileName() < QLatin1String("99")))
            continue;
        // fi points into the list all, which lives until the function returns.
        if (!oldest || fi.lastModified() < oldest->lastModified())
            oldest = &fi;
    }
    if (oldest && !QFile::remove(oldest->absoluteFilePath()))
        m_log.log(1, QStringLiteral("fsCommand savefile: cannot delete %1").arg(oldest->fileName()));
}

// Unlike fileName, an empty name is allowed here; it only seeds the dialog's suggestion. Without a
// fix folder (no schema loaded) the command is refused.
bool FlashFiles::saveFile(const QString &rawName)
{
    const QString name = normalized(rawName);
    if (!isConfined(name) || m_fixFolder.isEmpty())
        return refuseOutput("savefile", rawName);
    const QString folder = absolute(m_workFolder + m_fixFolder);
    QDir().mkpath(folder);
    if (!m_dialog)
        return false;
    // The operator may pick any path in the dialog; whatever is returned becomes the output file
    // as it stands.
    const QString chosen = m_dialog->getSaveFileName(folder, QDir(folder).filePath(name));
    if (chosen.isEmpty()) {
        // Nothing chosen: the lines that follow have nowhere to go.
        m_outputFile.clear();
        return true;
    }
    // Both folders are created again after the dialog returns, before rotation makes room and the
    // new file is created empty.
    QDir().mkpath(absolute(m_workFolder + FixFolder));
    QDir().mkpath(folder);
    rotate(folder);
    m_outputFile = chosen;
    // chosen is normally absolute, and filePath then returns it unchanged.
    createEmpty(QDir(m_base).filePath(chosen));
    refreshBrowser();
    return true;
}

bool FlashFiles::readFile(const QString &rawName, const QString &levelPrefix)
{
    const QString name = normalized(rawName);
    if (!isConfined(name) || m_fixFolder.isEmpty())
        return refuse("readfile", rawName);
    const QString folder = absolute(m_workFolder + m_fixFolder);
    QString path;
    // With no name, the most recently modified file of the current fix folder is read.
    if (name.isEmpty()) {
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
        const QFileInfo *newest = nullptr;
        for (const QFileInfo &fi : files) {
            if (!newest || fi.lastModified() > newest->lastModified())
                newest = &fi;
        }
        if (newest)
            path = newest->absoluteFilePath();
    } else {
        path = QDir(folder).filePath(name);
    }
    // The containment test is against the whole "Fix/" tree of the work folder, not just the
    // current sub-folder.
    if (!path.isEmpty() && !sitefile::staysInside(path, absolute(m_workFolder + FixFolder)))
        return refuse("readfile", rawName);
    Pairs pairs;
    QString problem = QStringLiteral("does not exist");
    // Stops at 1000 pairs or at "END" in either position, so a saved set's trailing "END" line is
    // never taken as a name.
    if (path.isEmpty() || !readPairs(path, MaxReadFilePairs, true, pairs, &problem)) {
        m_log.log(0, QStringLiteral("EXCEPT #fs05 cannot read file %1: it %2").arg(m_workFolder + m_fixFolder + name, problem));
        return false;
    }
    setVariables(pairs, levelPrefix);
    return true;
}

bool FlashFiles::explore(const QString &rawSub)
{
    const QString sub = normalized(rawSub);
    if (!isConfined(sub))
        return refuse("explore", rawSub);
    // The operator sees the folder as the system writes paths.
    const QChar separator = QDir::separator();
    // The shown path starts at the title and uses the system separator; on Windows, title "T" and
    // sub "a/b" give "...T\a\b\" and the folder "Fix/T/a/b/". The sub-folder is always taken from
    // the title folder, not from the current fix folder.
    QString shown = QStringLiteral("...") + m_title + separator + QDir::toNativeSeparators(sub);
    QString folder = FixFolder + m_title + u'/' + sub;
    if (!rawSub.isEmpty()) {
        if (!shown.endsWith(separator))
            shown += separator;
        if (!folder.endsWith(u'/'))
            folder += u'/';
    }
    if (!staysIn(m_workFolder + FixFolder, m_workFolder + folder))
        return refuse("explore", rawSub);
    if (m_player)
        m_player->setVariable(QStringLiteral("_level1001.hist.items.curfold"), shown);
    m_fixFolder = folder;
    refreshBrowser();
    return true;
}

// Refused names and failed deletes both leave state unchanged; a failed delete is only logged and
// still returns true.
bool FlashFiles::deleteFile(const QString &rawName)
{
    const QString name = normalized(rawName);
    if (!isConfined(name) || name.isEmpty() || m_fixFolder.isEmpty())
        return refuse("file", rawName);
    if (!staysIn(m_workFolder + FixFolder, m_workFolder + m_fixFolder + name))
        return refuse("file", rawName);
    const QString path = absolute(m_workFolder + m_fixFolder + name);
    if (!QFileInfo(path).isFile() || !QFile::remove(path))
        m_log.log(1, QStringLiteral("fsCommand file: cannot delete %1").arg(m_workFolder + m_fixFolder + name));
    return true;
}

void FlashFiles::resetToSchema(const QString &rawTitle)
{
    const QString title = normalized(rawTitle);
    // A refused title keeps the previous title and fix folder, but the browser is still refreshed.
    if (isConfined(title)) {
        m_title = title;
        m_fixFolder = FixFolder + title + u'/';
    } else {
        refuse("loaded", rawTitle);
    }
    refreshBrowser();
}

// Talks to the browser movie by frames: frame 3 starts a listing, then type "1" with each folder
// name followed by frame 1, frame 2 closes that group, type "2" lists the files the same way, and
// frame 2 ends. With no fix folder both groups are sent empty.
void FlashFiles::refreshBrowser()
{
    if (!m_player)
        return;
    const QFileInfoList all = m_fixFolder.isEmpty()
        ? QFileInfoList()
        : QDir(absolute(m_workFolder + m_fixFolder)).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    m_player->tCallFrame(BrowserLevel, 3);
    m_player->setVariable(QStringLiteral("_level1001.type"), QStringLiteral("1"));
    for (const QFileInfo &fi : all) {
        if (fi.isDir()) {
            m_player->setVariable(QStringLiteral("_level1001.fof"), fi.fileName());
            m_player->tCallFrame(BrowserLevel, 1);
        }
    }
    m_player->tCallFrame(BrowserLevel, 2);
    m_player->setVariable(QStringLiteral("_level1001.type"), QStringLiteral("2"));
    for (const QFileInfo &fi : all) {
        if (!fi.isDir()) {
            m_player->setVariable(QStringLiteral("_level1001.fof"), fi.fileName());
            m_player->tCallFrame(BrowserLevel, 1);
        }
    }
    m_player->tCallFrame(BrowserLevel, 2);
}
