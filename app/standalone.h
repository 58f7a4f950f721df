#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The standalone package: a complete working set of files (configuration, start-up
// movie, translation, sounds, window layouts) carried inside the program as resources
// of the kind "SA", and a small settings script (the resource SETTINGS) that says
// whether and where to extract them.
//
// create() runs before the configuration is read: it extracts the files named by the
// script's "save RESOURCE TARGET" rules into saveDir and makes saveDir the current
// directory, so every relative path of the client (client.ini, log, language file,
// sounds, layouts, movies) resolves there. destroy() removes what was extracted again
// and, unless saveDir is the application folder, the folder itself with whatever the
// client wrote there (its log, changed layouts).
//
// Script lines: "name=value" sets an option (standaloneEnabled, cleanupOnClose,
// saveDir); a line of exactly three words (blanks separate, double quotes group and
// stay in the word) of which the first is "save" in any case is a rule; anything else,
// including '#' lines, is ignored. saveDir may contain "$TEMP" (the system temporary
// folder) and "$APP" (the current directory at start); its default is
// "$TEMP\KorvelClient\". Backslashes in paths are read as folder separators.
//
// The resources are looked up as files below a root: ":/SA" (the resources linked
// into the program) by default, or any folder on disk (tests, site tools).
class StandalonePackage
{
public:
    struct Rule
    {
        QString resource;
        QString target;    // as written in the script, quotes included
    };

    struct Settings
    {
        bool enabled = false;
        bool cleanupOnClose = true;
        QString saveDir;   // the option's raw text
        QList<Rule> rules;
    };

    explicit StandalonePackage(const QString &resourceRoot = QStringLiteral(":/SA"));
    ~StandalonePackage();   // runs destroy()

    StandalonePackage(const StandalonePackage &) = delete;
    StandalonePackage &operator=(const StandalonePackage &) = delete;

    // Extraction with the temporary folder (systemTempFolder()) and the current directory.
    void create();
    // "$TEMP": the user's temporary folder (Windows %TEMP%; elsewhere the per-user
    // runtime folder, because /tmp is shared between users).
    static QString systemTempFolder();
    // Same with given folders ("$TEMP", empty for systemTempFolder(), and "$APP").
    void create(const QString &tempDir, const QString &appDir);
    // Clean-up; runs at most once.
    void destroy();

    static Settings parseScript(const QByteArray &script);
    // Splits a line at blanks; a double quote toggles a stretch in which blanks do not
    // split; the quote characters stay in the word; no empty words.
    static QStringList splitWords(const QString &line);
    // saveDir with "$TEMP"/"$APP" replaced (first occurrence of each), separators
    // normalised, ending in '/'.
    static QString expandSaveDir(const QString &raw, const QString &tempDir, const QString &appDir);

    bool loaded() const { return m_loaded; }          // a SETTINGS resource was found
    bool enabled() const { return m_settings.enabled; }
    bool cleanupOnClose() const { return m_settings.cleanupOnClose; }
    QString saveDir() const { return m_saveDir; }      // empty when disabled
    QString appDir() const { return m_appDir; }
    const QList<Rule> &rules() const { return m_settings.rules; }
    QStringList extractedFiles() const { return m_extracted; }   // absolute paths
    // What happened, for the client log once it is open (one line per event).
    QStringList report() const { return m_report; }

    // Before the folder goes, the client log (when it lies inside the folder) is copied
    // to keepFolder as "client-<yyyyMMdd-HHmmss>.log", and only the newest keepRuns such
    // copies stay there. Empty keepFolder: nothing is kept.
    void keepLogOnCleanup(const QString &logFile, const QString &keepFolder, int keepRuns = 10)
    {
        m_logToKeep = logFile;
        m_keepFolder = keepFolder;
        m_keepRuns = keepRuns;
    }
    // The copy step alone; the path of the copy, empty when nothing was copied.
    static QString keepRunLog(const QString &logFile, const QString &keepFolder, int keepRuns);

private:
    QString targetPath(const Rule &rule) const;
    QString resourcePath(const QString &name) const;
    bool removeTree(const QString &dir);
    bool mayRemoveFolder(const QString &dir) const;

    QString m_logToKeep;
    QString m_keepFolder;
    int m_keepRuns = 10;
    QString m_root;
    Settings m_settings;
    bool m_loaded = false;
    bool m_created = false;
    bool m_destroyed = false;
    QString m_tempDir;
    QString m_appDir;
    QString m_saveDir;
    QStringList m_extracted;
    QStringList m_report;
};
