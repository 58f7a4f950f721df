#pragma once

#include <QList>
#include <QString>

// The client as installed on a workstation: it carries no standalone package and runs
// from a working folder of the user's own, where its configuration, log, window
// layouts and the files schema movies keep (CFG/, Fix/) live.
//
// enter() creates that folder on the first start (owner only), copies the site-wide
// client.ini into it when the user has none (owner only: it may hold the automatic
// login PIN and the web server password), and makes it the current directory, so every
// relative path of the client resolves there. A user's client.ini is never replaced:
// the site file only seeds new users.
//
// When the folder cannot be made or entered, the client stays in the folder it was
// started in and reads the site file in place (configurationArgument()); the reason is
// in report().
class SiteInstallation
{
public:
    struct Folders
    {
        QString userFolder;    // the per-user working folder
        QString siteConfig;    // the site-wide client.ini
        QString dataFolder;    // read-only shared files (schemas, translation, sounds, web runtime)
    };

    // The folders of a program installed in <prefix>/<bin>: the data in
    // <applicationDir>/<dataRelative>, the site file <applicationDir>/<configRelative>/client.ini
    // (relative paths, so an installation unpacked below another root finds its own),
    // the user's folder "korvel" in the per-user data location ($XDG_DATA_HOME, by default
    // ~/.local/share; %LOCALAPPDATA% on Windows).
    static Folders installedFolders(const QString &applicationDir, const QString &configRelative,
                                    const QString &dataRelative);
    static QString defaultUserFolder();

    explicit SiteInstallation(Folders folders) : m_folders(std::move(folders)) {}

    // Creates, seeds and enters the user's folder. Returns false when the client has to
    // run from the start folder instead. Runs once.
    bool enter();

    const Folders &folders() const { return m_folders; }
    bool entered() const { return m_entered; }
    bool seeded() const { return m_seeded; }
    // The configuration to name on the command line when the user's folder could not be
    // entered (the site file, if there is one); empty otherwise.
    QString configurationArgument() const { return m_configArgument; }
    // What happened, for the client log once it is open: one line per event with its
    // log level (0 for failures the administrator has to see, 1 otherwise).
    struct Line
    {
        int level;
        QString text;
    };
    QList<Line> report() const { return m_report; }

private:
    bool seed(const QString &userConfig);

    Folders m_folders;
    bool m_done = false;
    bool m_entered = false;
    bool m_seeded = false;
    QString m_configArgument;
    QList<Line> m_report;
};
