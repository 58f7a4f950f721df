#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class ClientLog;
class MoviePlayer;
class SaveFileDialog;
class SchemaHost;

// The movie's small file facility: variable files in "CFG/", saved sets in
// "Fix/<schema title>/[sub-folder/]", the output file the movie appends to, and the
// file browser movie `_level1001`.
//
// Every folder and file name that comes from a movie command stays inside its CFG or
// Fix folder: names with a ".." segment, an absolute path, a drive (any ':') or a
// device name of Windows ("CON", "NUL", "COM1.cfg", ...), and names that lead out of
// the folder through a symbolic link, are refused with a log line and change nothing.
// '\' in names is taken as a separator. Variable files larger than 4 MiB or holding
// NUL bytes are not read (logged).
// All relative paths are resolved against the working directory given at set-up,
// never against the process's current directory.
class FlashFiles
{
public:
    using Pairs = std::vector<std::pair<QString, QString>>;

    explicit FlashFiles(ClientLog &log);

    void setBaseDirectory(const QString &dir) { m_base = dir; }
    QString baseDirectory() const { return m_base; }
    void setPlayer(MoviePlayer *player) { m_player = player; }
    void setHost(SchemaHost *host) { m_host = host; }
    void setSaveDialog(SaveFileDialog *dialog) { m_dialog = dialog; }

    // Commands of the movie.
    void workFold();                                    // "WORKFOLD"
    bool fileName(const QString &name);                 // "filename"
    void appendLine(const QString &line);               // "savecfg", "saveline"
    void closeFile();                                   // "closefile"
    bool getCfg(const QString &name, const QString &levelPrefix);   // "getcfg"
    bool saveFile(const QString &name);                 // "savefile"
    bool readFile(const QString &name, const QString &levelPrefix); // "readfile"
    bool explore(const QString &subFolder);             // "explore"
    bool deleteFile(const QString &name);               // "file"

    // After "loaded": fix folder = "Fix/<title>/", file browser refreshed.
    void resetToSchema(const QString &title);
    void refreshBrowser();

    QString workFolder() const { return m_workFolder; }
    QString fixFolder() const { return m_fixFolder; }
    QString outputFile() const { return m_outputFile; }
    QString schemaTitle() const { return m_title; }

    // A relative name that stays inside its folder ('\' already turned into '/').
    static bool isConfined(const QString &name);
    // A file name Windows takes for a device, in any folder and with any extension.
    static bool isDeviceName(QStringView part);
    // Reads a variable file: name and value lines, until "END" as a name (or, with
    // stopAtValueEnd, as a value) or maxPairs pairs.
    // A file that is too large or not text is not read (false, the reason in *problem).
    static bool readPairs(const QString &path, int maxPairs, bool stopAtValueEnd, Pairs &out,
                          QString *problem = nullptr);

private:
    QString normalized(const QString &name) const;
    bool refuse(const char *command, const QString &name);
    bool refuseOutput(const char *command, const QString &name);
    QString absolute(const QString &relative) const;
    // Whether relative (to the base) lies in folder (relative too), links followed.
    bool staysIn(const QString &folder, const QString &relative) const;
    bool createEmpty(const QString &path);
    void rotate(const QString &folder);
    void setVariables(const Pairs &pairs, const QString &levelPrefix);

    ClientLog &m_log;
    MoviePlayer *m_player = nullptr;
    SchemaHost *m_host = nullptr;
    SaveFileDialog *m_dialog = nullptr;
    QString m_base;
    QString m_workFolder;   // "" or "CFG/"
    QString m_fixFolder;    // "" or "Fix/<title>/[sub/]"
    QString m_outputFile;   // relative to the base, or absolute when chosen in the dialog
    QString m_title;
};
