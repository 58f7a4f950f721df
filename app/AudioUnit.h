#pragma once

#include <QString>

class ClientLog;

// Plays wave files: at most one looping alarm sound, a one-shot message beep.
// The backend does the playing (Qt Multimedia in the program, a recorder in tests).
class SoundBackend
{
public:
    virtual ~SoundBackend() = default;
    // Each returns an error text, empty on success.
    virtual QString playLooping(const QString &file) = 0;
    virtual QString playOnce(const QString &file) = 0;
    virtual QString stop() = 0;
};

class AudioUnit
{
public:
    explicit AudioUnit(ClientLog &log) : m_log(log) {}

    void setBackend(SoundBackend *backend) { m_backend = backend; }
    SoundBackend *backend() const { return m_backend; }

    // level: an event priority 0 to 3, or 255 for the connection-lost sound.
    void playAlarm(int level);
    void stopAlarm();
    void playMessageBeep();
    void muteAll();
    void muteQuietly() { m_muted = true; }

    int currentAlarm() const { return m_currentAlarm; }
    bool muted() const { return m_muted; }

    // Sound file of a level, relative to the current directory.
    static QString fileForLevel(int level);
    static QString messageBeepFile();

private:
    ClientLog &m_log;
    SoundBackend *m_backend = nullptr;
    int m_currentAlarm = -1;
    bool m_muted = false;
};
