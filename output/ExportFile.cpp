/*
 * Implements the list export helpers: field padding, the temporary file names, the save-dialog
 * filters and messages, and an ExportWriter that records its first failure. runExport opens the
 * writer, lets the caller's function write the lines and closes the writer. For a spreadsheet it
 * then hands the temporary file to convertToSpreadsheet and removes the file after a successful
 * conversion.
 */
#include "output/ExportFile.h"

#include "link/AnsiCodec.h"
#include "output/ExportExcel.h"

#include <QDir>

#include <exception>

QString padField(QStringView text, int width, FieldAlign align)
{
    // Width counts UTF-16 units: "ab" at width 5 gets three blanks, after the text when
    // left-aligned and before it when right-aligned. A width that is smaller or negative returns
    // the text unchanged.
    const qsizetype missing = width - text.size();
    if (missing <= 0)
        return text.toString();
    const QString blanks(missing, QLatin1Char(' '));
    return align == FieldAlign::Left ? text.toString() + blanks : blanks + text.toString();
}

QString exportTempFileName(ExportTemp which)
{
    // The enum value is the number in the name: ExportTemp::Query gives korvel_temp2.txt.
    return QStringLiteral("korvel_temp%1.txt").arg(int(which));
}

SaveFilter csvSaveFilter()
{
    return {QStringLiteral("CSV File"), QStringLiteral("*.csv"), QStringLiteral("csv")};
}

SaveFilter spreadsheetSaveFilter()
{
    return {QStringLiteral("xlsx"), QStringLiteral("*.xlsx"), QStringLiteral("xlsx")};
}

QString saveErrorMessage() { return QStringLiteral("Error with saveing the file!"); }
QString spreadsheetErrorMessage() { return QStringLiteral("Error with excel"); }

// ---- ExportWriter ---------------------------------------------------------------------

void ExportWriter::fail(const QString &what)
{
    // Only the first failure is kept; its text joins the action, the file name and the file's own
    // error.
    if (m_error.isEmpty())
        m_error = what + QStringLiteral(": ") + m_file.fileName() + QStringLiteral(": ") + m_file.errorString();
}

bool ExportWriter::open(const QString &path, Encoding encoding)
{
    // Closing first lets the same writer be reopened; the error is cleared only afterwards, so a
    // failure from closing the old file is discarded.
    close();
    m_error.clear();
    m_encoding = encoding;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(QStringLiteral("cannot create"));
        return false;
    }
    // The byte order mark is written only for the UTF-8 form; if that write fails, the file stays
    // open but the writer has failed.
    if (encoding == Encoding::Utf8WithBom && m_file.write("\xEF\xBB\xBF", 3) != 3)
        fail(QStringLiteral("cannot write"));
    return ok();
}

bool ExportWriter::writeLine(QStringView line)
{
    // After any failure, every further line is refused.
    if (!ok())
        return false;
    if (!m_file.isOpen()) {
        m_error = QStringLiteral("write to a closed export file");
        return false;
    }
    QByteArray bytes = m_encoding == Encoding::Ansi ? AnsiCodec::encode(line) : line.toUtf8();
    // Every line, the last one included, ends with CR LF.
    bytes.append("\r\n", 2);
    if (m_file.write(bytes) != bytes.size())
        fail(QStringLiteral("cannot write"));
    return ok();
}

bool ExportWriter::close()
{
    if (m_file.isOpen()) {
        // Flush errors and close errors are both recorded; the file is closed even if the flush
        // failed.
        if (!m_file.flush())
            fail(QStringLiteral("cannot write"));
        m_file.close();
        if (m_file.error() != QFileDevice::NoError)
            fail(QStringLiteral("cannot close"));
    }
    return ok();
}

// ---- one export -----------------------------------------------------------------------

QString ExportResult::message() const
{
    switch (status) {
    case FileError: return saveErrorMessage();
    case SpreadsheetError: return spreadsheetErrorMessage();
    case Ok: break;
    }
    return {};
}

ExportResult runExport(const ExportRequest &request,
                       const std::function<void(ExportWriter &, ExportForm)> &writeLines)
{
    ExportResult result;
    // A spreadsheet export writes first to the fixed temporary name in tempFolder; a CSV export
    // writes straight to the target.
    const QString output = request.spreadsheet
                               ? QDir(request.tempFolder).filePath(exportTempFileName(request.temp))
                               : request.targetFile;
    ExportWriter writer;
    const bool opened = writer.open(output, request.spreadsheet ? ExportWriter::Encoding::Utf8WithBom
                                                                : ExportWriter::Encoding::Ansi);
    // The save dialog may have moved the current directory; relative paths (logs,
    // layouts, sounds) must keep meaning the program's folder.
    if (!request.programFolder.isEmpty())
        QDir::setCurrent(request.programFolder);
    if (opened) {
        try {
            writeLines(writer, request.spreadsheet ? ExportForm::Compact : ExportForm::Padded);
        } catch (const std::exception &e) {
            if (writer.ok())
                result.detail = QString::fromLocal8Bit(e.what());
        } catch (...) {
            if (writer.ok())
                result.detail = QStringLiteral("unknown error while writing");
        }
    }
    writer.close();
    // Either a writer failure or a thrown exception makes the export a file error; detail then
    // falls back to the writer's message.
    if (!writer.ok() || !result.detail.isEmpty()) {
        result.status = ExportResult::FileError;
        if (result.detail.isEmpty())
            result.detail = writer.errorString();
        return result;
    }
    if (!request.spreadsheet)
        return result;

    QString error;
    if (!convertToSpreadsheet(output, request.targetFile, &error)) {
        result.status = ExportResult::SpreadsheetError;
        result.detail = error;
        return result;
    }
    // The temporary file is removed only after a successful conversion.
    QFile::remove(output);
    return result;
}
