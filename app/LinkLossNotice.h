#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// What the operator is told while the server link is down: the schematic keeps the last
// values it was given, so a banner over it says since when they are not live and how
// many reconnection attempts were made, and the schematic is dimmed. The notice starts
// when the link goes down and ends only when values flow again: the first signal value
// after the signal data is complete again (dataReady), or a short while after dataReady
// for a schematic that shows no values at all.
class LinkLossNotice : public QObject
{
    Q_OBJECT
public:
    // texts(index) gives the text table's entries (the banner's language).
    explicit LinkLossNotice(std::function<QString(int)> texts, QObject *parent = nullptr);

    // Grace after dataReady for schematics whose data brings no value.
    static constexpr int QuietSchemaGraceMs = 3000;

    void linkDown(const QDateTime &at);
    void linkUp();
    void attemptStarted();
    void dataReady();
    // A signal value arrived (cheap: one test while no notice is shown).
    void valueArrived()
    {
        if (m_waitingForValues)
            end();
    }

    bool active() const { return m_active; }
    int attempts() const { return m_attempts; }
    QDateTime since() const { return m_since; }
    // "Connection lost 14:02:11, values are not live (reconnect attempts: 3)".
    QString text() const;

signals:
    void changed();

private:
    void end();

    std::function<QString(int)> m_texts;
    bool m_active = false;
    bool m_linkUp = false;
    bool m_waitingForValues = false;
    int m_attempts = 0;
    QDateTime m_since;
    QTimer m_grace;
};
