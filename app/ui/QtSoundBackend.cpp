/*
 * Plays sounds through two caches of QSoundEffect objects keyed by resolved path: one set to loop
 * forever, one to play once. Each effect is created on first use, parented to the backend and
 * kept. Both play calls resolve the name and check the file, then check for an output device
 * before touching an effect. m_loop is the current looping effect, so a new loop replaces it, and
 * stop silences every cached effect.
 */
#include "app/ui/QtSoundBackend.h"

#include "app/ClientLog.h"

#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

QtSoundBackend::QtSoundBackend(ClientLog *log, QObject *parent) : QObject(parent), m_log(log) {}

QtSoundBackend::~QtSoundBackend()
{
    // Only stopping happens here; the effects are children of the backend and go with it.
    for (QSoundEffect *e : std::as_const(m_loopEffects))
        e->stop();
    for (QSoundEffect *e : std::as_const(m_onceEffects))
        e->stop();
}

void QtSoundBackend::log(int level, const QString &text) const
{
    if (m_log)
        m_log->log(level, text);
    else
        klog(level, text);
}

bool QtSoundBackend::hasOutputDevice()
{
    return !QMediaDevices::defaultAudioOutput().isNull();
}

bool QtSoundBackend::deviceReady()
{
    if (hasOutputDevice())
        return true;
    // Reported once per backend, however often the device is missing later.
    if (!m_toldNoDevice) {
        m_toldNoDevice = true;
        log(2, QStringLiteral("Sound: no audio output device, sounds stay silent"));
    }
    return false;
}

QString QtSoundBackend::checkFile(const QString &path) const
{
    const QFileInfo info(path);
    // The file is checked before the device, so a missing or unreadable file is an error even when
    // no device exists.
    if (!info.isFile())
        return QStringLiteral("Sound file not found: ") + path;
    if (!info.isReadable())
        return QStringLiteral("Sound file not readable: ") + path;
    return {};
}

QSoundEffect *QtSoundBackend::effect(QHash<QString, QSoundEffect *> &cache, const QString &path,
                                     bool looping)
{
    QSoundEffect *e = cache.value(path);
    if (!e) {
        e = new QSoundEffect(this);
        const QString tag = looping ? QStringLiteral("EXCEPT #0074 ") : QStringLiteral("EXCEPT #0075 ");
        // Decoding errors show up only through statusChanged after setSource returns, so they are
        // logged from here with the tag chosen for the cache.
        connect(e, &QSoundEffect::statusChanged, this, [this, e, path, tag] {
            if (e->status() == QSoundEffect::Error)
                log(0, tag + QStringLiteral("Cannot play sound file ") + path);
        });
        e->setSource(QUrl::fromLocalFile(path));
        // Infinite for the looping cache, one pass for the one-shot cache.
        e->setLoopCount(looping ? int(QSoundEffect::Infinite) : 1);
        cache.insert(path, e);
    }
    // Follow the system's choice of output device (headset plugged in, server restarted).
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    // Checked on every play, so a cached effect moves to whatever output device is the default
    // now.
    if (e->audioDevice() != device)
        e->setAudioDevice(device);
    return e;
}

QString QtSoundBackend::playLooping(const QString &file)
{
    const QString path = AudioUnit::soundFilePath(file);
    if (QString error = checkFile(path); !error.isEmpty())
        return error;
    // The old loop stops before the device check, so a new loop request with no device still
    // silences the previous loop.
    if (m_loop) {
        m_loop->stop();
        m_loop = nullptr;
    }
    if (!deviceReady())
        return {};
    m_loop = effect(m_loopEffects, path, true);
    m_loop->play();
    return {};
}

QString QtSoundBackend::playOnce(const QString &file)
{
    const QString path = AudioUnit::soundFilePath(file);
    if (QString error = checkFile(path); !error.isEmpty())
        return error;
    if (!deviceReady())
        return {};
    QSoundEffect *e = effect(m_onceEffects, path, false);
    e->stop(); // a beep already sounding starts again from the beginning
    e->play();
    return {};
}

QString QtSoundBackend::stop()
{
    for (QSoundEffect *e : std::as_const(m_loopEffects))
        e->stop();
    for (QSoundEffect *e : std::as_const(m_onceEffects))
        e->stop();
    // With m_loop cleared, isLoopPlaying and loopingFile report nothing until the next
    // playLooping.
    m_loop = nullptr;
    return {};
}

QString QtSoundBackend::loopingFile() const
{
    // The path comes back from the effect's URL, as set by QUrl::fromLocalFile.
    return isLoopPlaying() ? m_loop->source().toLocalFile() : QString();
}

bool QtSoundBackend::isLoopPlaying() const { return m_loop && m_loop->isPlaying(); }

bool QtSoundBackend::isOncePlaying() const
{
    for (QSoundEffect *e : m_onceEffects)
        if (e->isPlaying())
            return true;
    return false;
}
