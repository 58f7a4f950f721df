#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// Spreadsheet export: turns a semicolon-separated text file (the compact form of a list
// export) into an Office Open XML workbook (.xlsx) with libxlsxwriter. No spreadsheet
// application is needed.
//
// - The text file is read as UTF-8 when it starts with a UTF-8 byte order mark (what
//   ExportWriter writes for spreadsheets), otherwise in the configured ANSI code page.
// - Every line becomes a row, cells split at every ";" (no quoting). Empty cells stay
//   empty; an empty last line (after the final line end) makes no row.
// - A cell that is a plain decimal number ("231.5", "-4", "1e3"; '.' as separator,
//   surrounding blanks allowed, at most 15 significant digits) becomes a number cell;
//   everything else a text cell, exactly as written. Texts are never formulas.
// - Texts longer than a cell may hold (32767 characters) are cut there.
// - The target file is written completely and then put in place: when writing fails an
//   existing target stays as it was.
// Returns false, with the reason in *error, when the text file cannot be read or the
// workbook cannot be written (also for more rows or columns than a sheet holds); the
// caller then shows spreadsheetErrorMessage(). The text file is never touched.
bool convertToSpreadsheet(const QString &textFile, const QString &targetFile, QString *error = nullptr);

// The cell value of one field: a double for a plain number, else the text.
QVariant spreadsheetCell(const QString &field);

// Splits one compact line into its cells.
QStringList splitCompactLine(const QString &line);
