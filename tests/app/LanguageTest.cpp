/*
 * Tests how TextTable serves texts by index. It covers the built-in defaults, and out-of-range
 * lookups that return an empty string and are logged once per index. It also covers
 * loadTranslation, which reads one text per non-blank line of a translation file and returns how
 * many texts it took, or -1 when it keeps the built-in texts. Each test gets a fresh temporary
 * directory, with a log file that logTexts reads back. Decoding goes through the process-wide
 * AnsiCodec code page, so the code-page test restores windows-1257 at its end.
 */
#include "AppTestSupport.h"

#include "app/language.h"
#include "link/AnsiCodec.h"

#include <gtest/gtest.h>

using namespace apptest;

namespace {

const QString kEnglishFile = QStringLiteral(KORVEL_SOURCE_DIR "/Language/english.lng");

class LanguageTest : public ::testing::Test
{
protected:
    // The log goes to x.log in the temporary directory, so a test can read back what the table
    // reported.
    void SetUp() override { setUpLog(m_log, m_dir.filePath("x.log")); }
    // Writes the raw bytes to t.lng and returns its path; every call overwrites the same file, so
    // each loop case replaces the previous content.
    QString file(const QByteArray &content)
    {
        const QString f = m_dir.filePath("t.lng");
        writeBytes(f, content);
        return f;
    }
    QTemporaryDir m_dir;
    ClientLog m_log;
    // Holds only the built-in texts until a test loads a file into it.
    TextTable m_table;
};

TEST_F(LanguageTest, BuiltInTexts)
{
    EXPECT_EQ(m_table.text(0), "Teosta");
    EXPECT_EQ(m_table.text(1), QString::fromUtf8("säti"));
    EXPECT_EQ(m_table.text(56), "Logi sisse");
    EXPECT_EQ(m_table.text(135), QString::fromUtf8("Viga - tabelis on juba selline analog-mõõtmine."));
    EXPECT_EQ(m_table.text(232), "mitu..");
}

TEST_F(LanguageTest, IndexOutsideTheTableIsEmptyAndLoggedOnce)
{
    // The two lookups of Count yield a single log line, so a bad index is reported only the first
    // time it is seen.
    m_table.setLog(&m_log);
    EXPECT_EQ(m_table.text(TextTable::Count), "");
    EXPECT_EQ(m_table.text(TextTable::Count), "");
    EXPECT_EQ(m_table.text(-1), "");
    // The message names the highest valid index, Count - 1, as the upper bound.
    const QString last = QString::number(TextTable::Count - 1);
    EXPECT_EQ(logTexts(m_dir.filePath("x.log")),
              QStringList({QStringLiteral("Text index %1 is outside the text table (0 to %2)").arg(TextTable::Count).arg(last),
                           QStringLiteral("Text index -1 is outside the text table (0 to %1)").arg(last)}));
}

TEST_F(LanguageTest, CommentsBlanksAndTrimming)
{
    struct Case { const char *name; QByteArray content; QStringList first; };
    const Case cases[] = {
        {"trailing comment", "Accomplish  # Teosta\r\n", {"Accomplish"}},
        {"blank line with comment takes no index", "   # only a comment\r\nSet\r\n", {"Set"}},
        {"comment, empty and blank lines", "#c\r\n\r\n \t \r\nA\r\nB\r\n", {"A", "B"}},
        {"blanks and control characters trimmed", "\t  x y \x01\r\n", {"x y"}},
        {"LF only and no final line end", "A\nB", {"A", "B"}},
        {"hash inside a text cuts it", "C#sharp\r\n", {"C"}},
    };
    for (const Case &c : cases) {
        // A fresh table per case keeps one case's texts from leaking into the next.
        TextTable t;
        // n counts texts taken, not lines: comment-only, empty and blank lines take no index, so A
        // and B after three skipped lines become indexes 0 and 1.
        const int n = t.loadTranslation(file(c.content), m_log);
        EXPECT_EQ(n, c.first.size()) << c.name;
        for (int i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(t.text(i), c.first[i]) << c.name;
        // The first index past the loaded texts keeps its built-in text, so a short file replaces
        // only a prefix of the table.
        EXPECT_EQ(t.text(int(c.first.size())), TextTable::builtInText(int(c.first.size()))) << c.name;
    }
}

TEST_F(LanguageTest, StopsAfterTheLastIndex)
{
    QByteArray content;
    for (int i = 0; i < 300; ++i)
        content += "T" + QByteArray::number(i) + "\r\n";
    // Lines past index Count - 1 are dropped, and the return value stops at Count.
    EXPECT_EQ(m_table.loadTranslation(file(content), m_log), TextTable::Count);
    EXPECT_EQ(m_table.text(0), "T0");
    EXPECT_EQ(m_table.text(232), "T232");
    EXPECT_EQ(m_table.text(TextTable::Count - 1), "T" + QString::number(TextTable::Count - 1));
    EXPECT_EQ(m_table.text(TextTable::Count), "");
}

// A classic translation file of 233 texts leaves Korvel's own texts built in.
TEST_F(LanguageTest, ClassicFileKeepsOwnTextsBuiltIn)
{
    QByteArray content;
    for (int i = 0; i < TextTable::ClassicCount; ++i)
        content += "T" + QByteArray::number(i) + "\r\n";
    EXPECT_EQ(m_table.loadTranslation(file(content), m_log), TextTable::ClassicCount);
    EXPECT_EQ(m_table.text(TextTable::LinkLostBanner), TextTable::builtInText(TextTable::LinkLostBanner));
}

TEST_F(LanguageTest, EnglishFileGivesTheEnglishTexts)
{
    EXPECT_EQ(m_table.loadTranslation(kEnglishFile, m_log), TextTable::Count);
    EXPECT_EQ(m_table.text(0), "Accomplish");
    EXPECT_EQ(m_table.text(4), "C");
    // Texts are taken as written, including the doubled word.
    EXPECT_EQ(m_table.text(18), "Waiting for for answer");
    EXPECT_EQ(m_table.text(56), "Log in");
    EXPECT_EQ(m_table.text(185), "Are You sure you wish to acknowledge all the events?");
    EXPECT_EQ(m_table.text(232), "Multiple...");
    EXPECT_EQ(m_table.text(TextTable::LinkLostBanner), "Connection lost %1, values are not live");
    const QByteArray bytes = readBytes(kEnglishFile);
    // Every LF in the file must belong to a CR LF pair.
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n")) << "CR LF line ends";
}

TEST_F(LanguageTest, NumberingSwitches)
{
    // The English file has three comment lines before its first text.
    struct Case { bool nt; bool nl; QString text0; QString text4; };
    const Case cases[] = {
        {true, false, "0.Accomplish", "4.C"},
        {false, true, "4-Accomplish", "8-C"},
        {true, true, "4-0.Accomplish", "8-4.C"},
    };
    for (const Case &c : cases) {
        TextTable t;
        t.loadTranslation(kEnglishFile, m_log, c.nt, c.nl);
        EXPECT_EQ(t.text(0), c.text0);
        EXPECT_EQ(t.text(4), c.text4);
    }
    // Line numbers count comment and empty lines.
    TextTable t;
    t.loadTranslation(file("#c\r\n\r\nA # x\r\n  \r\nB\r\n"), m_log, false, true);
    EXPECT_EQ(t.text(0), "3-A");
    EXPECT_EQ(t.text(1), "5-B");
}

TEST_F(LanguageTest, MissingFileKeepsTheBuiltInTexts)
{
    // An empty name is treated like a path that does not exist, and the log names it as given.
    for (const QString &name : {m_dir.filePath("none.lng"), QString()}) {
        // Removing the log first lets logTexts see only this iteration's line.
        QFile::remove(m_dir.filePath("x.log"));
        TextTable t;
        EXPECT_EQ(t.loadTranslation(name, m_log), -1);
        EXPECT_EQ(t.text(0), "Teosta");
        EXPECT_EQ(logTexts(m_dir.filePath("x.log")), QStringList({"Did not find translation file: " + name}));
    }
}

TEST_F(LanguageTest, AnsiTextThroughTheCodePage)
{
    // The expected decoding holds only under the default test code page.
    ASSERT_EQ(AnsiCodec::codePage(), "windows-1257");
    m_table.loadTranslation(file("K\xF5ik\r\n\xDCks\r\n"), m_log);
    EXPECT_EQ(m_table.text(0), QString::fromUtf8("Kõik"));
    EXPECT_EQ(m_table.text(1), QString::fromUtf8("Üks"));
    // A UTF-8 file from a Linux editor.
    m_table.loadTranslation(file("K\xC3\xB5ik\r\n"), m_log);
    EXPECT_EQ(m_table.text(0), QString::fromUtf8("Kõik"));
}

// Files that are no translation of this installation keep every built-in text and say
// why in one line.
TEST_F(LanguageTest, FilesThatAreNoTranslationKeepTheBuiltInTexts)
{
    // Russian texts in windows-1251 ("Выполнить", "Настроить", "Удалить", "Отмена").
    const QByteArray cyrillic1251 = "\xC2\xFB\xEF\xEE\xEB\xED\xE8\xF2\xFC\r\n\xCD\xE0\xF1\xF2\xF0\xEE\xE8\xF2\xFC\r\n"
                                    "\xD3\xE4\xE0\xEB\xE8\xF2\xFC\r\n\xCE\xF2\xEC\xE5\xED\xE0\r\n";
    // Estonian texts in windows-1257 ("Kõik", "Üks", "Tühista").
    const QByteArray estonian1257 = "K\xF5ik\r\n\xDCks\r\nT\xFChista\r\n";
    struct Case
    {
        const char *what;
        const char *codePage;
        QByteArray content;
        const char *problem;   // "" when the file is taken
    };
    // At six bytes per line, 1024 * 1024 / 6 + 1 = 174763 lines make 1048578 bytes, just over 1
    // MiB. The binary case passes the length 13 so that the embedded zero byte and the bytes after
    // it stay in the data.
    const Case cases[] = {
        {"oversized", "windows-1257", QByteArray("Text\r\n").repeated(1024 * 1024 / 6 + 1), "is larger than 1 MiB"},
        {"binary", "windows-1257", QByteArray("Teosta\r\n\0\x01\x02\r\n", 13), "is not a text file"},
        {"Cyrillic file, Baltic page", "windows-1257", cyrillic1251, "is not written in the code page windows-1257"},
        {"Cyrillic file, Western page", "windows-1252", cyrillic1251, "is not written in the code page windows-1252"},
        {"Baltic file, Cyrillic page", "windows-1251", estonian1257, "is not written in the code page windows-1251"},
        {"undefined byte of the page", "windows-1257", "Teosta\x81\r\n", "is not written in the code page windows-1257"},
        {"Cyrillic file, Cyrillic page", "windows-1251", cyrillic1251, ""},
        {"Baltic file, Baltic page", "windows-1257", estonian1257, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // setCodePage changes the process-wide page, so each case sets the page it is checked
        // against.
        ASSERT_TRUE(AnsiCodec::setCodePage(c.codePage));
        QFile::remove(m_dir.filePath("x.log"));
        TextTable t;
        const QString name = file(c.content);
        const int loaded = t.loadTranslation(name, m_log);
        // An empty problem text marks a file that the loader must accept.
        if (*c.problem) {
            EXPECT_EQ(loaded, -1);
            EXPECT_EQ(t.text(0), "Teosta");
            // Index 2 is checked as well, showing that no line of a rejected file reached the
            // table.
            EXPECT_EQ(t.text(2), "Kustuta");
            EXPECT_EQ(logTexts(m_dir.filePath("x.log")),
                      QStringList{QStringLiteral("Translation file %1 %2, using the built-in texts").arg(name, c.problem)});
        } else {
            // Both accepted files have at least three lines, so more than two texts means the file
            // was read past its start.
            EXPECT_GT(loaded, 2);
            EXPECT_NE(t.text(0), "Teosta");
        }
    }
    // Restores the default page that the other tests assume.
    AnsiCodec::setCodePage("windows-1257");
}

} // namespace
