/*
 * Asks the operator for an export target, runs the export and reports any failure. exportList
 * opens the save dialog only when the request has no target file, passes the request and line
 * writer to runExport, then hands the result to reportExportResult. That function logs the detail
 * and shows the message through the callback, or in a warning box when there is none.
 */
#include "output/ui/ExportDialogs.h"

#include "app/ClientLog.h"
#include "app/platform/UserState.h"

#include <QFileDialog>
#include <QMessageBox>

QString chooseExportFile(QWidget *parent, bool spreadsheet, const QString &title, const QString &folder)
{
    const SaveFilter filter = spreadsheet ? spreadsheetSaveFilter() : csvSaveFilter();
    // An empty folder falls back to documentsFolder().
    QFileDialog dialog(parent, title, folder.isEmpty() ? documentsFolder() : folder, filter.qtFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(filter.defaultSuffix);
    // Cancelling, or accepting with no file selected, gives an empty string, which exportList
    // treats as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void reportExportResult(const ExportResult &result, QWidget *parent,
                        const std::function<void(const QString &)> &showMessage)
{
    if (result.status == ExportResult::Ok)
        return;
    klog(1, QStringLiteral("Export failed: ") + result.detail);
    if (showMessage)
        showMessage(result.message());
    else
        QMessageBox::warning(parent, QString(), result.message());
}

bool exportList(QWidget *parent, ExportRequest request,
                const std::function<void(ExportWriter &, ExportForm)> &writeLines,
                const std::function<void(const QString &)> &showMessage)
{
    if (request.targetFile.isEmpty()) {
        request.targetFile = chooseExportFile(parent, request.spreadsheet);
        if (request.targetFile.isEmpty())
            return false;
    }
    const ExportResult result = runExport(request, writeLines);
    reportExportResult(result, parent, showMessage);
    return result.status == ExportResult::Ok;
}
