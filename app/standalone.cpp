#include "app/standalone.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

const QString kDefaultSaveDir = QStringLiteral("$TEMP\\KorvelClient\\");

QString withSlashes(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

// The system's short form of an existing path (8.3 names on Windows); elsewhere the
// path itself.
QString shortPath(const QString &path)
{
#ifdef Q_OS_WIN
    const std::wstring in = QDir::toNativeSeparators(path).toStdWString();
    const DWORD need = GetShortPathNameW(in.c_str(), nullptr, 0);
    if (need > 0) {
        std::wstring out(need, L'\0');
        const DWORD got = GetShortPathNameW(in.c_str(), out.data(), need);
        if (got > 0 && got < need)
            return QDir::fromNativeSeparators(QString::fromWCharArray(out.c_str(), int(got)));
    }
#endif
    return path;
}

// A folder path in one comparable form: clean, absolute, links resolved when it exists.
QString comparableDir(const QString &dir)
{
    const QFileInfo info(QDir::cleanPath(shortPath(dir)));
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

StandalonePackage::StandalonePackage(const QString &resourceRoot) : m_root(resourceRoot) {}

StandalonePackage::~StandalonePackage()
{
    destroy();
}

QStringList StandalonePackage::splitWords(const QString &line)
{
    QStringList words;
    QString current;
    bool quoted = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (!current.isEmpty())
                words.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    if (!current.isEmpty())
        words.append(current);
    return words;
}

StandalonePackage::Settings StandalonePackage::parseScript(const QByteArray &script)
{
    Settings s;
    bool haveEnabled = false;
    bool haveCleanup = false;
    bool haveSaveDir = false;
    const QStringList lines = QString::fromUtf8(script).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = splitWords(line);
        if (words.size() == 3 && words[0].compare(QLatin1String("save"), Qt::CaseInsensitive) == 0) {
            s.rules.append(Rule{words[1], words[2]});
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString name = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // The first line of a name counts, names compare without regard to case.
        if (!haveEnabled && name.compare(QLatin1String("standaloneEnabled"), Qt::CaseInsensitive) == 0) {
            haveEnabled = true;
            s.enabled = value == QLatin1String("1");
        } else if (!haveCleanup && name.compare(QLatin1String("cleanupOnClose"), Qt::CaseInsensitive) == 0) {
            haveCleanup = true;
            s.cleanupOnClose = value.isEmpty() || value == QLatin1String("1");
        } else if (!haveSaveDir && name.compare(QLatin1String("saveDir"), Qt::CaseInsensitive) == 0) {
            haveSaveDir = true;
            s.saveDir = value;
        }
    }
    return s;
}

QString StandalonePackage::expandSaveDir(const QString &raw, const QString &tempDir, const QString &appDir)
{
    QString dir = raw.isEmpty() ? kDefaultSaveDir : raw;
    QString temp = withSlashes(tempDir);
    if (!temp.endsWith(QLatin1Char('/')))
        temp.append(QLatin1Char('/'));
    QString app = withSlashes(appDir);
    while (app.size() > 1 && app.endsWith(QLatin1Char('/')))
        app.chop(1);
    const int t = dir.indexOf(QLatin1String("$TEMP"));
    if (t >= 0)
        dir.replace(t, 5, temp);
    const int a = dir.indexOf(QLatin1String("$APP"));
    if (a >= 0)
        dir.replace(a, 4, app);
    // saveDir is a folder whether or not the script ends it with a separator
    // ("$APP" has none): every target is placed inside it.
    dir = QDir::cleanPath(withSlashes(dir));
    if (!dir.endsWith(QLatin1Char('/')))
        dir.append(QLatin1Char('/'));
    return dir;
}

QString StandalonePackage::resourcePath(const QString &name) const
{
    const QString exact = m_root + QLatin1Char('/') + name;
    if (QFileInfo(exact).isFile())
        return exact;
    // Resource names are stored in upper case and looked up without regard to case.
    const QString upper = m_root + QLatin1Char('/') + name.toUpper();
    if (QFileInfo(upper).isFile())
        return upper;
    return QString();
}

QString StandalonePackage::targetPath(const Rule &rule) const
{
    QString target = rule.target;
    target.remove(QLatin1Char('"'));
    return m_saveDir + withSlashes(target);
}

QString StandalonePackage::systemTempFolder()
{
#ifdef Q_OS_WIN
    return QDir::tempPath();   // the user's own %TEMP%
#else
    // The shared /tmp would let another local user prepare the package folder (and with
    // it the configuration and the server the client logs in to); the per-user runtime
    // folder (mode 0700) is the user's own.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
#endif
}

void StandalonePackage::create()
{
    create(QString(), QDir::currentPath());
}

void StandalonePackage::create(const QString &tempDir, const QString &appDir)
{
    if (m_created)
        return;
    m_created = true;
    m_tempDir = tempDir;
    m_appDir = QDir::cleanPath(withSlashes(appDir));

    QFile settings(resourcePath(QStringLiteral("SETTINGS")));
    if (settings.fileName().isEmpty() || !settings.open(QIODevice::ReadOnly)) {
        m_report.append(QStringLiteral("Standalone package: none"));
        return;
    }
    m_loaded = true;
    m_settings = parseScript(settings.readAll());
    if (!m_settings.enabled) {
        m_report.append(QStringLiteral("Standalone package: disabled"));
        return;
    }

    if (m_tempDir.isEmpty())
        m_tempDir = systemTempFolder();
    m_saveDir = expandSaveDir(m_settings.saveDir, m_tempDir, m_appDir);
    m_saveDir = withSlashes(shortPath(m_saveDir));
    if (!m_saveDir.endsWith(QLatin1Char('/')))
        m_saveDir.append(QLatin1Char('/'));

    for (const Rule &rule : std::as_const(m_settings.rules)) {
        const QString source = resourcePath(rule.resource);
        const QString target = targetPath(rule);
        if (source.isEmpty()) {
            m_report.append(QStringLiteral("Standalone package: no resource ") + rule.resource);
            continue;
        }
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            m_report.append(QStringLiteral("Standalone package: cannot read ") + rule.resource);
            continue;
        }
        const QByteArray bytes = in.readAll();
        const QString folder = QFileInfo(target).absolutePath();
        if (!QFileInfo(folder).isDir())
            QDir().mkdir(folder);   // one level, as the rules are written
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            m_report.append(QStringLiteral("Standalone package: cannot write ") + target);
            continue;
        }
        m_extracted.append(QFileInfo(target).absoluteFilePath());
    }

    if (QDir::setCurrent(m_saveDir))
        m_report.append(QStringLiteral("Standalone package: extracted %1 of %2 files into %3")
                            .arg(m_extracted.size())
                            .arg(m_settings.rules.size())
                            .arg(m_saveDir));
    else
        m_report.append(QStringLiteral("Standalone package: cannot enter ") + m_saveDir);
}

bool StandalonePackage::mayRemoveFolder(const QString &dir) const
{
    // Never the application folder, one of its parents, the temporary folder itself,
    // the home folder or a root: a script whose saveDir names such a folder must not
    // take the whole folder with it.
    const QString d = comparableDir(dir);
    const QString app = comparableDir(m_appDir);
    if (d == app || app.startsWith(d.endsWith(QLatin1Char('/')) ? d : d + QLatin1Char('/')))
        return false;
    if (d == comparableDir(m_tempDir) || d == comparableDir(QDir::tempPath())
        || d == comparableDir(QDir::homePath()) || QDir(d).isRoot())
        return false;
    return true;
}

bool StandalonePackage::removeTree(const QString &dir)
{
    QDir d(dir);
    const QFileInfoList entries =
        d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &e : entries) {
        // A link is removed as a link: its target lies outside the package folder.
        if (e.isSymLink() || !e.isDir()) {
            if (!QFile::remove(e.absoluteFilePath()))
                return false;
        } else if (!removeTree(e.absoluteFilePath())) {
            return false;
        }
    }
    return QDir().rmdir(dir);
}

QString StandalonePackage::keepRunLog(const QString &logFile, const QString &keepFolder, int keepRuns)
{
    if (!QFileInfo(logFile).isFile() || !QDir().mkpath(keepFolder))
        return QString();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = QDir(keepFolder).filePath(QStringLiteral("client-%1.log").arg(stamp));
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = QDir(keepFolder).filePath(QStringLiteral("client-%1-%2.log").arg(stamp).arg(n));
    if (!QFile::copy(logFile, target))
        return QString();
    // The names sort by time: the oldest go first.
    QStringList runs = QDir(keepFolder).entryList({QStringLiteral("client-*.log")}, QDir::Files, QDir::Name);
    while (runs.size() > qMax(1, keepRuns))
        QFile::remove(QDir(keepFolder).filePath(runs.takeFirst()));
    return target;
}

void StandalonePackage::destroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    if (!m_created || !m_settings.enabled || !m_settings.cleanupOnClose)
        return;

    // Only files this run wrote are deleted: a rule whose resource was missing does not
    // take a file of the same name that was there before.
    for (const QString &file : std::as_const(m_extracted))
        QFile::remove(file);

    const QString saveDir = QDir::cleanPath(m_saveDir);
    if (comparableDir(saveDir) == comparableDir(m_appDir))
        return;
    if (!mayRemoveFolder(saveDir))
        return;
    // The run's log outlives the folder: the operator or an engineer reads it afterwards.
    if (!m_logToKeep.isEmpty() && !m_keepFolder.isEmpty()) {
        const QString log = QFileInfo(m_logToKeep).absoluteFilePath();
        const QString logDir = comparableDir(QFileInfo(log).absolutePath());
        const QString folder = comparableDir(saveDir);
        if (logDir == folder || logDir.startsWith(folder + QLatin1Char('/')))
            keepRunLog(log, m_keepFolder, m_keepRuns);
    }
    if (comparableDir(QDir::currentPath()) == comparableDir(saveDir))
        QDir::setCurrent(m_appDir);   // a folder in use cannot be removed everywhere
    if (QFileInfo(saveDir).isDir())
        removeTree(saveDir);
}
