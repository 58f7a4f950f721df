#pragma once

#include "output/ExportFile.h"

#include <QString>

#include <functional>

class QWidget;

// The save dialog of a list export: "CSV File (*.csv)" for a text file, "xlsx (*.xlsx)"
// for a spreadsheet, with the default extension appended when the operator types none.
// Returns the chosen file, or "" when the operator cancels (the export then does nothing).
QString chooseExportFile(QWidget *parent, bool spreadsheet, const QString &title = QString(),
                         const QString &folder = QString());

// Shows the outcome of an export to the operator: nothing when all went well, else
// "Error with saveing the file!" or "Error with excel". The reason goes to the client
// log at the standard level. showMessage shows the text (the message window);
// without one a warning box is used.
void reportExportResult(const ExportResult &result, QWidget *parent,
                        const std::function<void(const QString &)> &showMessage = {});

// The whole export of a list from its print dialog: asks for the file, writes the lines
// (runExport) and reports the outcome. Returns false when cancelled or failed.
bool exportList(QWidget *parent, ExportRequest request, const std::function<void(ExportWriter &, ExportForm)> &writeLines,
                const std::function<void(const QString &)> &showMessage = {});
