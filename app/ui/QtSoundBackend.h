#pragma once

#include "app/AudioUnit.h"

#include <QHash>
#include <QObject>

class ClientLog;
class QSoundEffect;

// Plays the alert sounds through Qt Multimedia (QSoundEffect, wave files).
//
// - File names may use '\' as folder separator ("Audio\beep1.wav"); relative names are
//   resolved against the current directory when played (AudioUnit::soundFilePath).
// - A missing or unreadable file is an error returned to the caller (AudioUnit logs it
//   with its tag). A file the decoder rejects is found out only while loading: it is
//   logged as "EXCEPT #0074 " (looping) or "EXCEPT #0075 " (one-shot) + the reason.
// - Without an audio output device nothing plays and every call succeeds; that is logged
//   once, at the debug level. A device that appears later is used from the next sound on.
// - Looping sounds loop without end; one-shot sounds play over a looping one. Each file
//   is loaded once and kept.
class QtSoundBackend : public QObject, public SoundBackend
{
    Q_OBJECT
public:
    explicit QtSoundBackend(ClientLog *log = nullptr, QObject *parent = nullptr);
    ~QtSoundBackend() override;

    QString playLooping(const QString &file) override;
    QString playOnce(const QString &file) override;
    QString stop() override;

    // Whether an audio output device is there to play on.
    static bool hasOutputDevice();
    // The looping sound's file while it plays (absolute path), else empty.
    QString loopingFile() const;
    bool isLoopPlaying() const;
    bool isOncePlaying() const;

private:
    QSoundEffect *effect(QHash<QString, QSoundEffect *> &cache, const QString &path, bool looping);
    QString checkFile(const QString &path) const;
    bool deviceReady();
    void log(int level, const QString &text) const;

    ClientLog *m_log;
    QHash<QString, QSoundEffect *> m_loopEffects;
    QHash<QString, QSoundEffect *> m_onceEffects;
    QSoundEffect *m_loop = nullptr;
    bool m_toldNoDevice = false;
};
