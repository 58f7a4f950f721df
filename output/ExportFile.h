#pragma once

#include <QFile>
#include <QString>
#include <QStringView>

#include <functional>

// Conventions shared by the list exports (events, alarms, queries, server log, tables).
//
// A list is saved either as a text file (CSV) or as a spreadsheet. Fields are separated
// by ";". The CSV file is written in the padded form: each field padded with blanks to
// the width its list gives (padding never cuts a text). For a spreadsheet the compact
// form (no padding) goes into a temporary text file, which is converted into a workbook
// (convertToSpreadsheet) and deleted. Each owning list defines its own line formats.
//
// Files: CSV files are written in the configured ANSI code page (as the site's other
// tools read them); the temporary file of a spreadsheet export is written in UTF-8 with
// a byte order mark, so that no character is lost on the way into the workbook. Lines
// end with CR LF.

enum class ExportForm { Padded, Compact };
enum class FieldAlign { Left, Right };

// Pads text with blanks to width (Delphi's Format("%-*s") / "%*s"); longer texts stay whole.
QString padField(QStringView text, int width, FieldAlign align = FieldAlign::Left);

// One export line built field by field: padded to the field's width (compact: the text
// alone), each field followed by ";".
struct ExportLineBuilder
{
    ExportForm form;
    QString out;

    bool padded() const { return form == ExportForm::Padded; }
    void field(const QString &text, int width, FieldAlign align = FieldAlign::Left)
    {
        out += padded() ? padField(text, width, align) : text;
        out += QLatin1Char(';');
    }
    // Padded lines put one blank between some fields.
    void blank()
    {
        if (padded())
            out += QLatin1Char(' ');
    }
    // A field followed by ";" and, padded, one blank.
    void spaced(const QString &text, int width, FieldAlign align = FieldAlign::Left)
    {
        field(text, width, align);
        blank();
    }
};

// The fixed temporary file names of spreadsheet exports.
enum class ExportTemp {
    Table = 1,        // "korvel_temp1.txt", table windows
    Query = 2,        // "korvel_temp2.txt", queries
    EventsAlarms = 3  // "korvel_temp3.txt", events and alarms
};
QString exportTempFileName(ExportTemp which);

// A save dialog's file type: description, pattern and the default extension.
struct SaveFilter
{
    QString description;
    QString pattern;        // "*.csv"
    QString defaultSuffix;  // "csv"
    // "CSV File (*.csv)", the form QFileDialog takes.
    QString qtFilter() const { return description + QStringLiteral(" (") + pattern + QLatin1Char(')'); }
};
// "CSV File|*.csv" with default extension csv.
SaveFilter csvSaveFilter();
// "xlsx|*.xlsx" with default extension xlsx: the workbook is an Office Open XML file.
SaveFilter spreadsheetSaveFilter();

// The messages an export shows.
QString saveErrorMessage();         // "Error with saveing the file!"
QString spreadsheetErrorMessage();  // "Error with excel"

// Writes an export file line by line. Never raises; the first failure is kept and
// every later write does nothing. What was written before a failure stays in the file.
class ExportWriter
{
public:
    enum class Encoding { Ansi, Utf8WithBom };

    ExportWriter() = default;
    ~ExportWriter() { close(); }
    ExportWriter(const ExportWriter &) = delete;
    ExportWriter &operator=(const ExportWriter &) = delete;

    // Creates or empties the file.
    bool open(const QString &path, Encoding encoding);
    // Appends text + CR LF.
    bool writeLine(QStringView line);
    // Flushes and closes; false when anything failed.
    bool close();

    bool ok() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QString path() const { return m_file.fileName(); }

private:
    void fail(const QString &what);

    QFile m_file;
    Encoding m_encoding = Encoding::Ansi;
    QString m_error;
};

// One list export from the print dialog, after the operator chose the target file.
struct ExportRequest
{
    QString targetFile;     // the file chosen in the save dialog
    bool spreadsheet = false;
    ExportTemp temp = ExportTemp::EventsAlarms;
    QString tempFolder;     // where the temporary text file goes (spreadsheet)
    QString programFolder;  // made the current directory once the output file is open
};

struct ExportResult
{
    enum Status { Ok, FileError, SpreadsheetError };
    Status status = Ok;
    QString detail;  // for the log: what failed
    // The message to show the operator, empty when all went well.
    QString message() const;
};

// Runs an export: opens the output (the target for CSV, the temporary file for a
// spreadsheet), makes programFolder the current directory, lets writeLines write the
// lines in the form that fits (padded for CSV, compact for a spreadsheet), and for a
// spreadsheet converts the temporary file into the target and deletes it. A failed
// conversion leaves the temporary file in place. writeLines may throw; that counts as a
// file failure.
ExportResult runExport(const ExportRequest &request,
                       const std::function<void(ExportWriter &, ExportForm)> &writeLines);
