/*
 * Prepares the per-user working folder, once per object. installedFolders derives the three
 * locations from the program folder. enter creates or checks the user folder, makes it current and
 * calls seed only when the user has no client.ini. Each outcome goes into m_report (level 0 for
 * failures, 1 otherwise) for logging once the log is open. On failure m_configArgument names the
 * site file instead.
 */
#include "app/SiteInstallation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Folder rights: read, write and enter for the owner and for nobody else.
constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
    | QFileDevice::WriteUser | QFileDevice::ExeUser;
constexpr QFileDevice::Permissions kOwnerOnlyFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

const QString kConfigName = QStringLiteral("client.ini");

} // namespace

QString SiteInstallation::defaultUserFolder()
{
    // Falls back to ~/.local/share when Qt reports no writable data location.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/korvel"));
}

SiteInstallation::Folders SiteInstallation::installedFolders(const QString &applicationDir,
                                                             const QString &configRelative,
                                                             const QString &dataRelative)
{
    const QDir app(applicationDir);
    Folders f;
    f.userFolder = defaultUserFolder();
    // The site file is client.ini inside configRelative, resolved against the program folder;
    // /opt/korvel/bin with ../etc gives /opt/korvel/etc/client.ini after cleanPath.
    f.siteConfig = QDir::cleanPath(app.absoluteFilePath(configRelative) + QLatin1Char('/') + kConfigName);
    f.dataFolder = QDir::cleanPath(app.absoluteFilePath(dataRelative));
    return f;
}

bool SiteInstallation::seed(const QString &userConfig)
{
    const QString &site = m_folders.siteConfig;
    // A missing site file is a normal case: no user file is written, and the client starts from
    // the built-in defaults with a level-0 report line.
    if (!QFileInfo(site).isFile()) {
        m_report.append({0, QStringLiteral("Site installation: no site configuration %1; the defaults are used")
                                .arg(QDir::toNativeSeparators(site))});
        return false;
    }
    QFile in(site);
    if (!in.open(QIODevice::ReadOnly)) {
        m_report.append({0, QStringLiteral("Site installation: cannot read %1 (%2); the defaults are used")
                                .arg(QDir::toNativeSeparators(site), in.errorString())});
        return false;
    }
    const QByteArray bytes = in.readAll();
    // The device error is checked after readAll to tell a failed read apart from an empty file.
    if (in.error() != QFileDevice::NoError) {
        m_report.append({0, QStringLiteral("Site installation: cannot read %1 (%2); the defaults are used")
                                .arg(QDir::toNativeSeparators(site), in.errorString())});
        return false;
    }
    // Written under a temporary name and renamed: a client stopped half-way leaves no
    // half configuration behind, and the next start seeds again.
    QSaveFile out(userConfig);
    // Any failing step, including setting owner-only rights, reports failure; without commit the
    // target name is not created.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(kOwnerOnlyFile) || out.write(bytes) != bytes.size()
        || !out.commit()) {
        m_report.append({0, QStringLiteral("Site installation: cannot write %1 (%2); the defaults are used")
                                .arg(QDir::toNativeSeparators(userConfig), out.errorString())});
        return false;
    }
    m_report.append({1, QStringLiteral("Site installation: %1 copied from %2")
                            .arg(QDir::toNativeSeparators(userConfig), QDir::toNativeSeparators(site))});
    return true;
}

bool SiteInstallation::enter()
{
    // Later calls return the first result without touching the disk again.
    if (m_done)
        return m_entered;
    m_done = true;

    const QString folder = QDir::cleanPath(m_folders.userFolder);
    const QFileInfo info(folder);
    bool ok = true;
    QString reason;
    if (folder.isEmpty()) {
        ok = false;
        reason = QStringLiteral("no user folder");
    } else if (info.exists() && !info.isDir()) {
        ok = false;
        reason = QStringLiteral("it is not a folder");
    } else if (!info.exists()) {
        if (!QDir().mkpath(folder)) {
            ok = false;
            reason = QStringLiteral("it cannot be created");
        } else {
            // Rights are restricted only on a folder created here; an existing folder keeps its
            // own.
            QFile::setPermissions(folder, kOwnerOnlyFolder);
            m_report.append({1, QStringLiteral("Site installation: user folder %1 created")
                                    .arg(QDir::toNativeSeparators(folder))});
        }
    }
    if (ok && !QDir::setCurrent(folder)) {
        ok = false;
        reason = QStringLiteral("it cannot be entered");
    }
    if (!ok) {
        m_report.append({0, QStringLiteral("Site installation: cannot use the user folder %1 (%2); running from %3")
                                .arg(QDir::toNativeSeparators(folder), reason,
                                     QDir::toNativeSeparators(QDir::currentPath()))});
        // The fallback names the site file only when it exists; otherwise configurationArgument
        // stays empty.
        if (QFileInfo(m_folders.siteConfig).isFile())
            m_configArgument = QFileInfo(m_folders.siteConfig).absoluteFilePath();
        return false;
    }
    m_entered = true;

    const QString userConfig = QDir(folder).filePath(kConfigName);
    // An existing user client.ini is never replaced; seeding runs only when the name is free.
    if (!QFileInfo::exists(userConfig))
        m_seeded = seed(userConfig);
    m_report.append({1, QStringLiteral("Site installation: working folder %1")
                            .arg(QDir::toNativeSeparators(folder))});
    return true;
}
