#pragma once

#include <QString>

class ClientLog;

// Plays wave files: at most one looping alarm sound, and one-shot beeps.
// The backend does the playing (QtSoundBackend in the program, a recorder in tests).
// Files are absolute paths (see AudioUnit::soundFilePath). Without an audio device a
// backend stays silent and reports success: a missing device is not an error.
class SoundBackend
{
public:
    virtual ~SoundBackend() = default;
    // Each returns an error text, empty on success.
    // Starts the file looping without end, replacing any looping sound; returns at once.
    virtual QString playLooping(const QString &file) = 0;
    // Plays the file once; returns at once. A looping sound goes on underneath.
    virtual QString playOnce(const QString &file) = 0;
    // Stops every sound (looping and one-shot) and returns when they are stopped.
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

    // Sound file of a level and of the message beep, as the sites name them: relative to
    // the current directory, a backslash between folder and file ("Audio\\beep1.wav").
    static QString fileForLevel(int level);
    static QString messageBeepFile();
    // The absolute path of a sound file name: a backslash counts as a folder separator, relative
    // names resolved against the current directory at the time of the call; a relative name
    // that is not there is taken from sharedFolder when that has it.
    static QString soundFilePath(const QString &name, const QString &sharedFolder = QString());
    // Where an installed client keeps the sounds it ships (the folder holding "Audio"):
    // a user's own Audio folder goes first. Empty for none.
    void setSharedSoundFolder(const QString &folder) { m_sharedFolder = folder; }

private:
    ClientLog &m_log;
    SoundBackend *m_backend = nullptr;
    int m_currentAlarm = -1;
    bool m_muted = false;
    QString m_sharedFolder;
};
