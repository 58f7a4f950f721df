/*
 * Fakes shared by the schema tests. Each class implements one interface the code under test calls
 * (package sender, movie player, host, signal port, desktop opener, drive mapper) and records
 * those calls in public members; settable fields choose what it returns. TestLog points a real
 * ClientLog at a file in a temporary folder and reads the file back, so tests can search the
 * written log text.
 */
#pragma once

#include "app/ClientLog.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"
#include "schema/DriveMapper.h"
#include "schema/FlashSignalPort.h"
#include "schema/MoviePlayer.h"
#include "schema/SchemaHost.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QUrl>
#include <functional>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <ostream>
#include <utility>
#include <vector>

// Readable QString values in test failures.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

// Records every message; helpers decode the common shapes.
class RecordingSender : public PackageSender
{
public:
    // Every message is kept in the order sent; nothing is delivered anywhere.
    void sendPackage(const QByteArray &message) override { sent.append(message); }
    QVector<QByteArray> sent;

    // 'W','S',sub + int -> "h:123"
    QStringList subscriptions() const
    {
        QStringList out;
        for (const QByteArray &m : sent) {
            // A subscription is 7 bytes: 'W', 'S', a one-letter kind and a 4-byte integer read
            // from offset 3, shown as "kind:number". The 3-byte "WSz" shows as "z", and any other
            // message is skipped.
            if (m.size() == 7 && m[0] == 'W' && m[1] == 'S') {
                MessageReader r(m, 3);
                out << QStringLiteral("%1:%2").arg(QChar(m[2])).arg(r.readInt());
            } else if (m == QByteArray("WSz")) {
                out << QStringLiteral("z");
            }
        }
        return out;
    }
    void clear() { sent.clear(); }
};

// A player that records what the client asks of it.
class RecordingPlayer : public MoviePlayer
{
    Q_OBJECT
public:
    struct Op
    {
        QString what;   // "set", "frame", "movie", "load", "recreate", "bg"
        QString a, b;
        // Defaulted equality compares all three strings, so tests can compare whole operations at
        // once.
        bool operator==(const Op &) const = default;
    };

    void setMovie(const QString &p) override { m_movie = p; ops.push_back({"movie", p, {}}); }
    QString movie() const override { return m_movie; }
    void setBGColor(const QString &c) override { ops.push_back({"bg", c, {}}); }
    void loadMovie(int layer, const QString &a) override { ops.push_back({"load", QString::number(layer), a}); }
    void setVariable(const QString &path, const QString &value) override
    {
        vars[path] = value;
        ops.push_back({"set", path, value});
    }
    // Returns what setVariable stored, or an empty string for a path never set.
    QString getVariable(const QString &path) override { return vars.value(path); }
    void tCallFrame(const QString &level, int frame) override { ops.push_back({"frame", level, QString::number(frame)}); }
    void recreate() override
    {
        // recreate drops all stored variables but keeps the operation log.
        vars.clear();
        ops.push_back({"recreate", {}, {}});
    }

    // The client reads whatever growth the test puts in growthKb.
    qint64 pageGrowthKb() const override { return growthKb; }
    qint64 growthKb = 0;

    // Lets a test raise fsCommand as if the movie had sent it.
    void command(const QString &c, const QString &a) { emit fsCommand(c, a); }
    std::vector<Op> sets() const
    {
        std::vector<Op> out;
        for (const Op &o : ops)
            if (o.what == u"set")
                out.push_back(o);
        return out;
    }

    QHash<QString, QString> vars;
    std::vector<Op> ops;

private:
    QString m_movie;
};

class FakeHost : public SchemaHost
{
public:
    bool connectionUp() const override { return up; }
    void loadingReset() override { ++loadingResets; }
    // Counts the unload and then runs the optional onUnload hook, so a test can act at that
    // moment.
    void unloadSchemaData() override
    {
        ++unloads;
        if (onUnload)
            onUnload();
    }
    void showMessage(const QString &text) override { messages << text; }
    QString storedUser() const override { return user; }
    QString storedPassword() const override { return password; }
    QString dispName() const override { return QStringLiteral("-"); }
    QString backgroundColor() const override { return QStringLiteral("#F0F0F0"); }

    bool up = true;
    int loadingResets = 0;
    int unloads = 0;
    std::function<void()> onUnload;
    QStringList messages;
    QString user = QStringLiteral("oper");
    QString password = QStringLiteral("secret");
};

class FakePort : public FlashSignalPort
{
public:
    void openSignal(int n) override { opened << n; }
    void sendInfo(int n, int k, const QString &path) override { infos << QStringLiteral("%1/%2/%3").arg(n).arg(k).arg(path); }
    void resendSignal(int n) override { resent << n; }
    void refreshAll() override { ++refreshes; }
    QList<int> opened, resent;
    QStringList infos;
    int refreshes = 0;
};

class RecordingOpener : public DesktopOpener
{
public:
    bool openUrl(const QUrl &url) override
    {
        urls << url;
        return true;
    }
    QList<QUrl> urls;
};

class FakeDriveMapper : public DriveMapper
{
public:
    // Drive roots live under root, for example "/mnt/T" for letter T, so tests can point them at a
    // temporary folder.
    QString driveRoot(QChar letter) const override { return root + u'/' + letter; }
    int mapDrive(QChar letter, const QString &share, const QString &, const QString &) override
    {
        // Records "letter=share", ignores the user and password, and returns whatever result is
        // set to.
        mapped << QString(letter) + u'=' + share;
        return result;
    }
    QString root = QStringLiteral("/mnt");
    QStringList mapped;
    int result = 0;
};

// A log that writes into a temporary file and can be read back.
class TestLog
{
public:
    TestLog()
    {
        // Uses log level 2. dir is declared before log, so log is destroyed first and the folder
        // is removed only afterwards.
        log.setPath(dir.filePath(QStringLiteral("client.log")));
        log.setLevel(2);
    }
    QString text() const
    {
        QFile f(log.path());
        // Rereads the whole file on each call and returns an empty string if it cannot be opened.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool contains(const QString &s) const { return text().contains(s); }
    QTemporaryDir dir;
    ClientLog log;
};
