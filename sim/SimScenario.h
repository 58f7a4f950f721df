#pragma once

#include "sim/SimScript.h"

#include <QObject>
#include <QTimer>

#include <memory>

// A scenario file for the command line (`korvel-sim --script FILE`): one command a
// line, run in order while the server keeps serving. Blank lines and lines starting
// with '#' are skipped. Words are separated by blanks; "double quotes" keep blanks in a
// word and understand \" \\ \n \r \t \xNN.
//
//   timeout MS              time limit of the following waits (default 30000; 0: none)
//   wait connect            a new client connects
//   wait login [USER]       a user login is accepted (USER: that user only)
//   wait register [USER]    a dispatcher registration is accepted
//   wait disconnect         the current client's connection ends
//   wait TYPE...            the client sends a message starting with these type bytes,
//                           e.g. "wait L L", "wait W 0x0B f", "wait qi"
//   send M BEEP TEXT...     server message TEXT (BEEP 1 plays the client's beep)
//   send TYPE... [FIELD...] any message: type bytes, then fields b:N (byte), w:N (word),
//                           i:N (int), f:X (single), d:X (double), s:TEXT (string),
//                           l:A|B|C (string list), t:now (time), x:HEX (raw bytes),
//                           e.g. send W G l w:1 i:7 s:"Night shift"
//   sendraw HEX...          bytes exactly as given, without a frame (damaged input)
//   settings USER           the operator settings of USER
//   close                   ask the client to close and reconnect ('/')
//   drop                    close the connection from the server side
//   target last|all|N       who the sends go to: the client of the last wait (default),
//                           every connected client, or client N
//   set analog N VALUE [STATUS]   new value of analog signal N (STATUS: the status word
//                           sent as given; without it the model's limit and quality bits)
//   set digital N STATE [STATUS [QUALITY]]   new state of digital signal N
//   set output N VALUE [FLAGS]    new value of analog output N (FLAGS default 1: succeeded)
//   trip N                  breaker N trips (opens unconfirmed; closes again later when
//                           the plant moves)
//   alarmstorm N            N alarms of made-up signals spring up within one second
//   delete analog|digital N the signal is deleted from the clients' lists
//   status server A|B STATE, status concentrator N A|B STATE, status multiplexer POS
//                           system status changes (states 0 unknown, 1 running,
//                           2 standby, 3 failed)
//   refresh                 'c' "refresh:flash" to the target client(s)
//   rate N                  value updates per second and client (0 stops the motion)
//   control N fail [on|off] commands of control N fail (communication error) or work again
//   control N lock NAME     operator NAME elsewhere holds the lock of control N
//   control N unlock        nobody holds it
//   control N ban TEXT...   a ban with that comment on control N
//   sleep MS                pause
//   log TEXT...             write TEXT to the console
//   stop                    stop listening and close every connection
//   quit [CODE]             end the simulator with exit code CODE (default 0)
//
// A wait that is not satisfied in time fails the scenario (finished with ok false).
// Every message is taken by one wait only; waits for different types may be written
// in any order. The end of the file leaves the server running.
class SimScenario : public QObject
{
    Q_OBJECT
public:
    explicit SimScenario(QObject *parent = nullptr);
    ~SimScenario() override;

    // Parses the text; on failure `error` names the line ("line 4: unknown command").
    bool parse(const QString &text, QString *error);
    bool load(const QString &path, QString *error);
    int stepCount() const;

    // Runs the parsed steps against `server`, from the next turn of the event loop.
    void start(SimServer &server);
    void abort();
    bool isRunning() const { return m_running; }
    int exitCode() const { return m_exitCode; }

    // Builds a message from type-byte and field words (the `send` syntax).
    static bool buildMessage(const QStringList &words, QByteArray &message, QString *error);
    static bool tokenize(const QString &line, QStringList &words, QString *error);

signals:
    // ok is false when a wait timed out or a step could not be done. quit is true when
    // the scenario ended with `quit` (the program should end with exitCode()).
    void finished(bool ok, bool quit, const QString &message);

private:
    struct Step;

    void run();
    void poke();
    void finish(bool ok, bool quit, const QString &message);
    bool tryWait(const Step &step);
    bool perform(const Step &step, QString *error);
    QList<int> targets(QString *error) const;
    QString where(const Step &step) const;

    std::vector<Step> m_steps;
    SimServer *m_server = nullptr;
    std::unique_ptr<SimScript> m_script;
    qsizetype m_pc = 0;
    int m_timeout = 30000;
    int m_last = -1;          // client of the last wait
    int m_target = -1;        // -1 last, -2 all, else a client id
    bool m_running = false;
    bool m_waiting = false;
    bool m_scheduled = false;
    int m_exitCode = 0;
    QTimer m_waitTimer;
    QTimer m_sleepTimer;
    QList<QMetaObject::Connection> m_connections;
};
