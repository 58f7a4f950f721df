/*
 * Converts a semicolon-separated text file into an xlsx workbook with libxlsxwriter. readText
 * loads the file as UTF-8 when a byte order mark leads and in the ANSI code page otherwise. Each
 * line is split into cells, and spreadsheetCell decides for each cell between a number cell and a
 * text cell; cutCellText cuts texts to the cell limit. The workbook is built in a temporary file
 * beside the target, then copied into the target through QSaveFile, so a failed run leaves an
 * existing target unchanged.
 */
#include "output/ExportExcel.h"

#include "link/AnsiCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>

#include <xlsxwriter.h>


namespace {
// The most characters a worksheet cell holds; cutCellText cuts longer texts to this length.
constexpr qsizetype kMaxCellText = 32767;

QString readText(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString();
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString();
        return {};
    }
    // The three bytes of a UTF-8 byte order mark are dropped before decoding.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    return AnsiCodec::decode(bytes);
}

QString workbookError(lxw_error e) { return QString::fromUtf8(lxw_strerror(e)); }

QString cutCellText(const QString &text)
{
    if (text.size() <= kMaxCellText)
        return text;
    qsizetype n = kMaxCellText;
    // Keeps surrogate pairs whole: if the character at index 32766 is a high surrogate, its low
    // half would be cut off, so only 32766 characters are kept.
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}
} // namespace

QStringList splitCompactLine(const QString &line)
{
    return line.split(QLatin1Char(';'));
}

QVariant spreadsheetCell(const QString &field)
{
    // Accepts an optional sign, then digits with an optional fraction or a fraction that starts
    // with a dot, then an optional exponent of one to three digits, e.g. "-4", ".5", "1e3";
    // thousands separators and decimal commas do not match.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]{1,3})?$"));
    const QString t = field.trimmed();
    if (t.isEmpty() || !number.match(t).hasMatch())
        return field;
    // Longer digit strings (identifiers, counters) would lose digits as a double.
    qsizetype digits = 0;
    // Counts the significant digits of the mantissa: leading zeros are skipped and counting stops
    // at the exponent, so "007.50" counts 3, while "1234567890123456e2" counts 16 and stays text.
    bool leading = true;
    for (const QChar c : t) {
        if (c == QLatin1Char('e') || c == QLatin1Char('E'))
            break;
        if (!c.isDigit())
            continue;
        if (leading && c == QLatin1Char('0'))
            continue;
        leading = false;
        ++digits;
    }
    if (digits > 15)
        return field;
    bool ok = false;
    const double value = t.toDouble(&ok);
    // A value beyond the range of a double, such as "1e999", is not a finite double and stays
    // text.
    if (!ok || !qIsFinite(value))
        return field;
    return value;
}

bool convertToSpreadsheet(const QString &textFile, const QString &targetFile, QString *error)
{
    QString localError;
    // A null error pointer writes into a local string, so the code below can always set err.
    QString &err = error ? *error : localError;
    err.clear();

    // readText reports failure only through err; an empty file gives an empty text and no error.
    QString text = readText(textFile, &err);
    if (!err.isEmpty())
        return false;
    // Removing CR turns CR LF line ends into LF before the split.
    text.remove(QLatin1Char('\r'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A file that ends with a line end splits into a final empty string, which would otherwise
    // become an empty row.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    if (lines.size() > LXW_ROW_MAX) {
        err = QStringLiteral("%1 lines, a sheet holds %2 rows").arg(lines.size()).arg(LXW_ROW_MAX);
        return false;
    }

    // Built under a temporary name beside the target, then copied into place.
    const QFileInfo target(targetFile);
    // The XXXXXX part is replaced by a unique suffix; the temporary file is removed again when
    // partial goes out of scope.
    QTemporaryFile partial(target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX")));
    if (!partial.open()) {
        err = QStringLiteral("cannot create ") + partial.fileTemplate() + QStringLiteral(": ") + partial.errorString();
        return false;
    }
    // Closed again so that libxlsxwriter can write the file by its name.
    partial.close();
    const QByteArray partialPath = QFile::encodeName(partial.fileName());

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to disk as they are written
    lxw_workbook *workbook = workbook_new_opt(partialPath.constData(), &options);
    if (!workbook) {
        err = QStringLiteral("cannot start a workbook");
        return false;
    }
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    // A missing sheet counts as an allocation failure, which skips the row loop but still closes
    // the workbook.
    lxw_error failure = sheet ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;

    // Rows are written strictly in order, which constant-memory mode needs because each finished
    // row is flushed to disk.
    for (qsizetype row = 0; row < lines.size() && failure == LXW_NO_ERROR; ++row) {
        const QStringList cells = splitCompactLine(lines.at(row));
        if (cells.size() > LXW_COL_MAX) {
            err = QStringLiteral("line %1 has %2 fields, a sheet holds %3 columns")
                      .arg(row + 1)
                      .arg(cells.size())
                      .arg(LXW_COL_MAX);
            // The column message stays in err; the error code only ends the loop.
            failure = LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
            break;
        }
        for (qsizetype col = 0; col < cells.size(); ++col) {
            const QString &cell = cells.at(col);
            // Empty fields write no cell, which leaves that cell blank in the sheet.
            if (cell.isEmpty())
                continue;
            const QVariant value = spreadsheetCell(cell);
            if (value.typeId() == QMetaType::Double) {
                failure = worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(col), value.toDouble(), nullptr);
            } else {
                const QByteArray utf8 = cutCellText(cell).toUtf8();
                failure = worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(col), utf8.constData(), nullptr);
            }
            if (failure != LXW_NO_ERROR)
                break;
        }
    }
    const lxw_error closed = workbook_close(workbook); // frees the workbook in every case
    // A failure while writing takes precedence over the result of closing.
    if (failure == LXW_NO_ERROR)
        failure = closed;
    if (failure != LXW_NO_ERROR) {
        // An earlier, more specific message, such as the column count, is not overwritten.
        if (err.isEmpty())
            err = QStringLiteral("cannot write workbook ") + targetFile + QStringLiteral(": ") + workbookError(failure);
        return false;
    }
    // QSaveFile puts the whole workbook in place in one step, with the permissions a
    // file of the user gets (or those of the file it replaces).
    QFile built(partial.fileName());
    QSaveFile out(target.absoluteFilePath());
    if (!built.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        err = QStringLiteral("cannot write ") + targetFile + QStringLiteral(": ")
              + (out.isOpen() ? built.errorString() : out.errorString());
        return false;
    }
    char buffer[65536];
    // Copies in 64 KiB blocks. A read error or a short write cancels the QSaveFile, which makes
    // commit fail; a read of 0 bytes ends the copy.
    for (;;) {
        const qint64 n = built.read(buffer, sizeof buffer);
        if (n < 0 || (n > 0 && out.write(buffer, n) != n)) {
            out.cancelWriting();
            break;
        }
        if (n == 0)
            break;
    }
    // commit replaces the target only when every write has succeeded.
    if (!out.commit()) {
        err = QStringLiteral("cannot write ") + targetFile + QStringLiteral(": ") + out.errorString();
        return false;
    }
    return true;
}
