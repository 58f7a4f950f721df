#include "app/AudioUnit.h"

#include "app/ClientLog.h"

#include <QDir>
#include <QFileInfo>

QString AudioUnit::fileForLevel(int level)
{
    switch (level) {
    case 1: return QStringLiteral("Audio\\beep1.wav");
    case 2: return QStringLiteral("Audio\\beep2.wav");
    case 3: return QStringLiteral("Audio\\beep3.wav");
    case 255: return QStringLiteral("Audio\\beep_disconnected.wav");
    default: return QStringLiteral("Audio\\beep4.wav");
    }
}

QString AudioUnit::messageBeepFile() { return QStringLiteral("Audio\\msgbeep.wav"); }

QString AudioUnit::soundFilePath(const QString &name, const QString &sharedFolder)
{
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString local = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    if (sharedFolder.isEmpty() || QDir::isAbsolutePath(path) || QFileInfo::exists(local))
        return local;
    const QString shared = QDir::cleanPath(QDir(sharedFolder).absoluteFilePath(path));
    return QFileInfo::exists(shared) ? shared : local;
}

void AudioUnit::playAlarm(int level)
{
    if (m_muted)
        return;
    // Priority 1 is the most urgent; a priority-0 sound gives way to any other; the
    // connection-lost sound (255) only replaces silence.
    const bool start = (level != 0 && level < m_currentAlarm) || (m_currentAlarm == 0 && level > 0)
                       || m_currentAlarm == -1;
    if (!start)
        return;
    m_currentAlarm = level;
    if (!m_backend)
        return;
    QString error = m_backend->stop();
    if (error.isEmpty())
        error = m_backend->playLooping(soundFilePath(fileForLevel(level), m_sharedFolder));
    if (!error.isEmpty())
        m_log.log(0, QStringLiteral("EXCEPT #0074 ") + error);
}

void AudioUnit::stopAlarm()
{
    m_currentAlarm = -1;
    if (!m_backend)
        return;
    const QString error = m_backend->stop();
    if (!error.isEmpty())
        m_log.log(0, QStringLiteral("EXCEPT #0076 ") + error);
}

void AudioUnit::playMessageBeep()
{
    if (m_muted || !m_backend)
        return;
    // The beep plays over a looping alarm sound rather than cutting it off: the alarm
    // level stays as it is, so a silenced loop would swallow every later alarm sound.
    const QString error = m_backend->playOnce(soundFilePath(messageBeepFile(), m_sharedFolder));
    if (!error.isEmpty())
        m_log.log(0, QStringLiteral("EXCEPT #0075 ") + error);
}

void AudioUnit::muteAll()
{
    m_muted = true;
    stopAlarm();
}
