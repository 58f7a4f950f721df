#pragma once

#include <QByteArray>
#include <QString>

// Files that come from outside the program: written by site engineers (client.ini,
// translation files, movie command files), by movies (variable files) or left by an
// earlier run (window layout files). Every reader of such a file goes through these
// checks, so a file that is too large, not a text file, not a regular file or a link
// out of its folder gives a clear log line and the reader keeps its defaults.
namespace sitefile {

// Largest file of each kind that is read; larger ones are refused whole, never read in
// part (a part read and written back would cut the file).
constexpr qint64 ConfigurationLimit = 1024 * 1024;        // client.ini
constexpr qint64 TranslationLimit = 1024 * 1024;          // *.lng
constexpr qint64 WindowParametersLimit = 64 * 1024;       // *.dat
constexpr qint64 MovieCommandsLimit = 16 * 1024 * 1024;   // *.swf.cmds
constexpr qint64 MovieVariablesLimit = 4 * 1024 * 1024;   // CFG/*.cfg, Fix/...

struct Contents
{
    bool exists = false;   // something is there under the name
    QByteArray bytes;      // the whole file, when problem is empty
    QString problem;       // why the file was not read ("" when it was)
    bool ok() const { return exists && problem.isEmpty(); }
};

// Reads a whole regular file of at most limit bytes. Devices, pipes and folders are
// refused before anything is read (reading a pipe would block the program).
Contents read(const QString &path, qint64 limit);

// Whether bytes are not text: a NUL character in the text (UTF-16 files decoded first).
bool isBinary(const QByteArray &bytes);

// "64 KiB", "16 MiB".
QString sizeText(qint64 bytes);

// Whether path, with its symbolic links followed and ".." resolved, lies in folder (or
// is folder). The parts of path that do not exist yet are taken as written; a link that
// points nowhere counts as outside.
bool staysInside(const QString &path, const QString &folder);

// Whether a decoded ANSI text looks like it was written in another code page than the
// configured one: it holds bytes the page leaves undefined, words that mix Latin and
// Cyrillic or Greek letters, or mostly accented Latin letters (Cyrillic text read through
// a Latin page). Short texts with few letters never look foreign.
bool looksLikeOtherCodePage(const QString &text);

} // namespace sitefile
