#pragma once

#include <QSet>
#include <QString>

#include <array>

class ClientLog;

// The text table: every text the client shows in its windows, dialogs, lists and
// printouts, by index 0 to Count - 1. Indices 0 to 232 are the classic texts every
// translation file has; Korvel's own texts follow from 233 on (ClassicCount), so a
// translation file of 233 texts leaves them built in. It starts with the built-in
// (Estonian) texts; a translation file overwrites them in index order.
//
// Translation file: 8-bit ANSI text in the configured code page (or Unicode, see
// TextFile.h), lines ending in CR LF. A line that is empty or begins with '#' is a
// comment; elsewhere everything from the first '#' on is a comment and the rest, with
// leading and trailing blanks and control characters removed, is the next text; lines
// left empty are skipped. Reading stops after the last index; a shorter file leaves the
// remaining texts as they were.
class TextTable
{
public:
    static constexpr int ClassicCount = 233;
    // Korvel's own texts.
    enum OwnText {
        LinkLostBanner = 233,    // "Connection lost %1, values are not live"
        ReconnectAttempts = 234, // "reconnect attempts: %1"
    };
    static constexpr int Count = 235;

    TextTable();

    // The current text of an index. An index outside the table gives an empty text and
    // is logged once per index.
    QString text(int index) const;
    void setText(int index, const QString &text);
    // Back to the built-in texts.
    void reset();
    static QString builtInText(int index);

    // The log for out-of-range indices; without one, the process-wide log.
    void setLog(ClientLog *log) { m_log = log; }

    // Reads the translation file. numberTexts ("-nt") stores index + "." + text;
    // numberLines ("-nl") then stores line number + "-" + that (lines counted from 1,
    // comments included). A file that cannot be opened logs "Did not find translation
    // file: " + name at the critical level and changes nothing. Returns the number of
    // texts stored, or -1 when the file could not be opened or was refused (binary, too
    // large, another code page): then every text keeps its built-in value.
    int loadTranslation(const QString &fileName, ClientLog &log, bool numberTexts = false,
                        bool numberLines = false);

private:
    std::array<QString, Count> m_texts;
    ClientLog *m_log = nullptr;
    mutable QSet<int> m_reportedIndices;
};
