/*
 * Checks that logCurrentException, called from a catch handler, writes numbered stack lines and
 * then one line naming the thrown type and its message, with registered secrets masked. SetUp
 * points m_log at x.log in a fresh temporary directory. loggedFor deletes that file, runs the
 * raising lambda, logs from inside the catch and returns the file's lines through logTexts, so
 * each check sees only one exception.
 */
#include "AppTestSupport.h"

#include "app/ClientLog.h"
#include "app/KorvelError.h"
#include "link/FieldCodec.h"

#include <gtest/gtest.h>

using namespace apptest;

// Outside any namespace and not inlined: the exported name shows in the stack lines.
__attribute__((noinline)) void korvelTestRaiseDeepInside(int depth)
{
    // Called with 3, this recurses at depths 3, 2, 1 and 0 before it throws, so four frames of
    // this function sit at the top of the stack that the tests inspect.
    if (depth > 0)
        korvelTestRaiseDeepInside(depth - 1);
    else
        throw KorvelError(QStringLiteral("limit table is full"));
    asm volatile(""); // keeps the recursion from becoming a loop
}

namespace {

// Declared in the anonymous namespace, so the logged type is expected as the dynamic type
// "(anonymous namespace)::SchemaError" rather than the KorvelError base.
class SchemaError : public KorvelError
{
public:
    using KorvelError::KorvelError;
};

class UncaughtExceptionTest : public ::testing::Test
{
protected:
    void SetUp() override { setUpLog(m_log, m_dir.filePath("x.log")); }

    QStringList loggedFor(const std::function<void()> &raise)
    {
        QFile::remove(m_dir.filePath("x.log"));
        try {
            raise();
        } catch (...) {
            // This call must run while the exception is being handled, because outside a handler
            // nothing is written, as OutsideACatchNothingIsLogged checks.
            logCurrentException(m_log);
        }
        return logTexts(m_dir.filePath("x.log"));
    }

    QTemporaryDir m_dir;
    ClientLog m_log;
};

TEST_F(UncaughtExceptionTest, LogsClassAndMessageAfterAtMostTenStackLines)
{
    struct Case { const char *name; std::function<void()> raise; QString last; };
    const Case cases[] = {
        {"own error", [] { korvelTestRaiseDeepInside(3); }, "KorvelError: limit table is full"},
        {"own subclass", [] { throw SchemaError(std::string("no movie")); }, "(anonymous namespace)::SchemaError: no movie"},
        {"standard", [] { throw std::runtime_error("bad value"); }, "std::runtime_error: bad value"},
        {"codec", [] { QByteArray b; MessageReader(b).readInt(); }, "MalformedMessage: field of 4 bytes at offset 0 runs past the message end (0 bytes)"},
        {"not a class", [] { throw 42; }, "int: "},
    };
    for (const Case &c : cases) {
        const QStringList lines = loggedFor(c.raise);
        ASSERT_FALSE(lines.isEmpty()) << c.name;
        EXPECT_EQ(lines.last(), c.last) << c.name;
        EXPECT_GE(lines.size(), 2) << c.name << ": some stack lines";
        // Ten stack lines plus the message line make eleven at most. A thrown int has no message,
        // so its last line is just "int: ".
        EXPECT_LE(lines.size(), 11) << c.name;
        for (int i = 0; i + 1 < lines.size(); ++i)
            EXPECT_TRUE(lines[i].startsWith(QStringLiteral("#%1 ").arg(i))) << lines[i].toStdString();
    }
}

TEST_F(UncaughtExceptionTest, OwnErrorsShowTheStackWhereTheyWereRaised)
{
    const QStringList lines = loggedFor([] { korvelTestRaiseDeepInside(3); });
    ASSERT_GE(lines.size(), 5);
    // The innermost entries are the raising function, four calls deep (the compiler may
    // move the raising branch into an unnamed cold part, so one entry can lack a name).
    EXPECT_FALSE(lines[0].contains("KorvelError")) << lines[0].toStdString();
    // Four frames of the raising function are expected among the first five lines, and one may
    // lack a name, so three matches are enough.
    int named = 0;
    for (int i = 0; i < 5; ++i)
        named += lines[i].contains("korvelTestRaiseDeepInside(int)");
    EXPECT_GE(named, 3) << lines.join('\n').toStdString();
}

TEST_F(UncaughtExceptionTest, OutsideACatchNothingIsLogged)
{
    logCurrentException(m_log);
    EXPECT_TRUE(logTexts(m_dir.filePath("x.log")).isEmpty());
}

TEST_F(UncaughtExceptionTest, MessagesAreScrubbedOfSecrets)
{
    // The registered secret is expected to appear as "****" in the logged message.
    m_log.addSecret("hunter22");
    const QStringList lines = loggedFor([] { throw KorvelError(QStringLiteral("login hunter22 refused")); });
    EXPECT_EQ(lines.last(), "KorvelError: login **** refused");
}

} // namespace
