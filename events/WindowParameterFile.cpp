/*
 * Reads and writes a list window's layout file, one decimal integer per line, refusing paths that
 * lead out of their folder and files too large or malformed to be a layout. load() runs its checks
 * in a fixed order: containment, existence (creating an empty file), size, then line validity, and
 * each failure returns an empty vector. m_saveOnClose tells the caller whether closing the window
 * should rewrite the file; it is false only when containment fails or the file cannot be read.
 * save() rewrites the whole file from the values given.
 */
#include "events/WindowParameterFile.h"

#include "app/ClientLog.h"
#include "app/SiteFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace {

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// Layout files are tiny; anything large is not one of ours (*tooLarge, no lines).
bool readLines(const QString &path, QStringList *lines, bool *tooLarge)
{
    // Cleared first so the too-large and failed-read paths leave no stale lines for the caller.
    lines->clear();
    *tooLarge = QFileInfo(path).size() > sitefile::WindowParametersLimit;
    // Too large still counts as read: the caller tells this case apart by tooLarge, not by the
    // return value.
    if (*tooLarge)
        return true;
    const sitefile::Contents file = sitefile::read(path, sitefile::WindowParametersLimit);
    if (!file.ok())
        return false;
    const QByteArray &bytes = file.bytes;
    *lines = QString::fromLatin1(bytes).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // A final newline would leave an empty last entry: "1\r\n2\r\n" splits to "1", "2", "" and the
    // blank is dropped here, leaving two lines.
    while (!lines->isEmpty() && lines->last().trimmed().isEmpty())
        lines->removeLast();
    return true;
}

bool emptyFile(const QString &path)
{
    QFile f(path);
    // Creates the file or truncates it to zero length; QFile closes it on return.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

} // namespace

WindowParameterFile::WindowParameterFile(const QString &fileName, ClientLog &log, int lineCount, int firstIncreasing,
                                         int lastIncreasing)
    : m_fileName(fileName), m_log(log), m_lineCount(lineCount), m_first(firstIncreasing), m_last(lastIncreasing)
{
}

QString WindowParameterFile::fullPath() const { return QDir::current().absoluteFilePath(m_fileName); }

// Relies on m_last not exceeding m_lineCount, so every index used below exists once the size check
// passes.
bool WindowParameterFile::linesValid(const QStringList &lines) const
{
    if (lines.size() < m_lineCount)
        return false;
    int previous = 0;
    for (int line = m_first; line <= m_last; ++line) {
        bool ok = false;
        const int v = lines[line - 1].trimmed().toInt(&ok);
        if (!ok || v <= previous)
            return false;
        previous = v;
    }
    return true;
}

std::vector<std::optional<int>> WindowParameterFile::load()
{
    // Reset first so a failing load never keeps the flag from an earlier load.
    m_saveOnClose = false;
    std::vector<std::optional<int>> values;
    const QString path = fullPath();
    // Nothing is read or written through a link that leads out of the folder.
    if (!sitefile::staysInside(path, QFileInfo(path).absolutePath())) {
        m_log.log(0, QStringLiteral("Window parameters file leads out of its folder, using defaults. ") + quoted(path));
        return values;
    }
    if (!QFileInfo::exists(path)) {
        m_log.log(0, QStringLiteral("Window parameters not found, using defaults. ") + quoted(path));
        if (!emptyFile(path))
            m_log.log(0, QStringLiteral("EXCEPT #s02 cannot create ") + path);
    }
    QStringList lines;
    bool tooLarge = false;
    if (!readLines(path, &lines, &tooLarge)) {
        m_log.log(0, QStringLiteral("EXCEPT #s02 cannot read ") + path);
        return values;
    }
    if (tooLarge) {
        m_log.log(0, QStringLiteral("Window parameters larger than %1, using defaults. ")
                         .arg(sitefile::sizeText(sitefile::WindowParametersLimit)) + quoted(path));
        emptyFile(path);
        m_saveOnClose = true;
        return values;
    }
    if (!linesValid(lines)) {
        // A missing file was just created empty, so it reaches here with no lines and size 0: it
        // is neither reported nor emptied again, yet saving on close is still enabled.
        if (!lines.isEmpty() || QFileInfo(path).size() > 0) {
            m_log.log(0, QStringLiteral("Window parameters corrupted, using defaults. ") + quoted(path));
            emptyFile(path);
        }
        m_saveOnClose = true;
        m_log.log(2, QStringLiteral("Window parameters loaded from: ") + quoted(m_fileName));
        return values;
    }
    // Only the first m_lineCount lines are used; extra lines are ignored. Lines outside the
    // increasing range were never checked, so they may still be non-numeric here.
    for (int i = 0; i < m_lineCount; ++i) {
        const QString text = lines[i].trimmed();
        m_log.log(2, QStringLiteral("Loaded window parameter %1: ").arg(i + 1) + quoted(text));
        bool ok = false;
        const int v = text.toInt(&ok);
        if (ok) {
            values.push_back(v);
        } else {
            m_log.log(0, QStringLiteral("EXCEPT #s01 '%1' is not a valid integer value").arg(text));
            values.push_back(std::nullopt);
        }
    }
    m_log.log(2, QStringLiteral("Window parameters loaded from: ") + quoted(m_fileName));
    m_saveOnClose = true;
    return values;
}

bool WindowParameterFile::save(const std::vector<int> &values)
{
    // The same containment check as load(), so a link created after loading is still refused.
    if (!sitefile::staysInside(fullPath(), QFileInfo(fullPath()).absolutePath())) {
        m_log.log(0, QStringLiteral("EXCEPT #s03 window parameters file leads out of its folder: ") + fullPath());
        return false;
    }
    QFile f(fullPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_log.log(0, QStringLiteral("EXCEPT #s03 ") + f.errorString());
        return false;
    }
    QByteArray out;
    // Writes as many lines as values are given, not m_lineCount, each ending in CRLF.
    for (size_t i = 0; i < values.size(); ++i) {
        out += QByteArray::number(values[i]) + "\r\n";
        m_log.log(2, QStringLiteral("Saved window parameter %1: ").arg(i + 1) + quoted(QString::number(values[i])));
    }
    // A short write or failed flush counts as failure, though the file has already been truncated.
    if (f.write(out) != out.size() || !f.flush()) {
        m_log.log(0, QStringLiteral("EXCEPT #s03 ") + f.errorString());
        return false;
    }
    m_log.log(2, QStringLiteral("Window parameters saved to: ") + fullPath());
    return true;
}
