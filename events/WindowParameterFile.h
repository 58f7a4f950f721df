#pragma once

#include <QString>

#include <optional>
#include <vector>

class ClientLog;

// The small layout file of a list window (eventformE.dat, eventformH.dat,
// eventformN.dat, alarmform.dat ...): one decimal integer per line in the current
// directory. Lines 1 to 4 are the window's top, left, width and height; the lines of
// the column edges that follow must be strictly increasing.
//
// load() checks the file first: a missing file is created empty, a file with too few
// lines or with column edges out of order is reported as corrupted and emptied, so the
// window keeps its designed layout and the file is written anew when the window
// closes. A file larger than 64 KiB is not read but treated the same way. A line that
// is not a number is logged and skipped. A file that is a symbolic link leading out of
// its folder is neither read nor written (logged; the window keeps its design). Nothing
// here ever stops a window from opening.
class WindowParameterFile
{
public:
    // lineCount: the lines the window writes; increasing: the first and last line
    // (counted from 1) that must be strictly increasing, the first one above 0.
    WindowParameterFile(const QString &fileName, ClientLog &log, int lineCount = 13, int firstIncreasing = 5,
                        int lastIncreasing = 12);

    QString fileName() const { return m_fileName; }
    QString fullPath() const;
    // One entry per line that was read (std::nullopt where the line is not a number);
    // empty when the file was missing or corrupted.
    std::vector<std::optional<int>> load();
    // Whether the last load succeeded far enough that closing the window saves.
    bool saveOnClose() const { return m_saveOnClose; }
    bool save(const std::vector<int> &values);

    // The check alone, on the lines of a file.
    bool linesValid(const QStringList &lines) const;

private:
    QString m_fileName;
    ClientLog &m_log;
    int m_lineCount;
    int m_first;
    int m_last;
    bool m_saveOnClose = false;
};
