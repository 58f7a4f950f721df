// The schema display's server messages ('W','S', 'W','F', 'c', 's') and movie
// commands, in any order: no input may crash, the signal index must always agree with
// the binding list, and no file may appear outside the working directory.
//
// Input: records of [kind][length][length bytes]. An even kind is a message for the
// dispatcher; an odd kind is a movie command, the command word up to the first 0 byte
// and the argument after it.
#include "app/ClientLog.h"
#include "app/ReadConfUnit.h"
#include "link/Dispatcher.h"
#include "schema/MoviePlayer.h"
#include "schema/SchemaDisplay.h"
#include "schema/SchemaHost.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Keeps only the path given to setMovie so that movie() returns it; every other call does nothing
// and getVariable always returns an empty string.
class NullPlayer : public MoviePlayer
{
public:
    void setMovie(const QString &p) override { m_movie = p; }
    QString movie() const override { return m_movie; }
    void setBGColor(const QString &) override {}
    void loadMovie(int, const QString &) override {}
    void setVariable(const QString &, const QString &) override {}
    QString getVariable(const QString &) override { return QString(); }
    void tCallFrame(const QString &, int) override {}
    void recreate() override {}

private:
    QString m_movie;
};

// Reports the connection as always up and answers with fixed user, password, display name and
// black background.
class NullHost : public SchemaHost
{
public:
    bool connectionUp() const override { return true; }
    void loadingReset() override {}
    void unloadSchemaData() override {}
    void showMessage(const QString &) override {}
    QString storedUser() const override { return QStringLiteral("u"); }
    QString storedPassword() const override { return QStringLiteral("p"); }
    QString dispName() const override { return QStringLiteral("-"); }
    QString backgroundColor() const override { return QStringLiteral("#000000"); }
};

class NullSender : public PackageSender
{
public:
    void sendPackage(const QByteArray &) override {}
};

// For each binding entry, looks it up again through forEachEntry by its signal number and requires
// that exact entry, compared by address, to be reached; an entry the index files under another
// number aborts. Then the number walked must equal count().
void check(FlashLevels &levels)
{
    int n = 0;
    for (const BindingEntry &e : levels.entries()) {
        ++n;
        bool found = false;
        levels.forEachEntry(e.signalNumber(), [&](BindingEntry &x) { found = found || &x == &e; });
        if (!found)
            std::abort();
    }
    if (n != levels.count())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The root holds only "work", the schemas' start folder, and an empty "outside"; the final
    // check turns any file written elsewhere under the root into an abort.
    static QTemporaryDir root;
    static const QString base = [] {
        QDir(root.path()).mkpath(QStringLiteral("work"));
        QDir(root.path()).mkpath(QStringLiteral("outside"));
        return root.filePath(QStringLiteral("work"));
    }();
    static ClientLog log = [] {
        ClientLog l;
        l.setPath(QStringLiteral("/dev/null"));
        l.setLevel(-1);
        return l;
    }();
    static Configuration config = [] {
        Configuration c;
        c.startDir = base;
        c.PathToSchemas = base + QStringLiteral("/schemas/");
        return c;
    }();
    static NullPlayer player;
    static NullHost host;
    static NullSender sender;

    // Version, dispatcher and display are built anew for each input, so no schema state carries
    // over; log, configuration and the null objects are shared.
    ProtocolVersion version;
    Dispatcher dispatcher(version, log);
    auto display = std::make_unique<SchemaDisplay>(log, config);
    display->configure();
    display->attach(sender, player, host);
    display->registerHandlers(dispatcher);

    size_t pos = 0;
    while (pos + 2 <= size) {
        const uint8_t kind = data[pos];
        // The length byte is clipped to what remains: with 4 bytes 02 05 'a' 'b', len = min(5, 4 -
        // 0 - 2) = 2 and pos becomes 4, which ends the loop.
        const size_t len = std::min<size_t>(data[pos + 1], size - pos - 2);
        const char *body = reinterpret_cast<const char *>(data + pos + 2);
        pos += 2 + len;
        if (kind % 2 == 0) {
            dispatcher.dispatchMessage(body, int(len));
        } else {
            const QByteArray bytes(body, qsizetype(len));
            // Without a zero byte the whole body is the command and the argument is empty.
            const qsizetype zero = bytes.indexOf('\0');
            const QString command = QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
            const QString args = zero < 0 ? QString() : QString::fromLatin1(bytes.mid(zero + 1));
            display->bridge.FlashFSCommand(QStringLiteral("Fuzz"), command, args);
        }
        // Only kind 0xFE, which is even, is first dispatched as a message and then also triggers
        // dataReady.
        if (kind == 0xFE)
            display->dataReady();
    }
    check(display->levels);
    // Besides the empty "outside" folder, the root must hold exactly its two folders, hidden
    // entries included.
    if (!QDir(root.filePath(QStringLiteral("outside"))).isEmpty()
        || QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size() != 2)
        std::abort();
    return 0;
}
