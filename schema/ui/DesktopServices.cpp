/*
 * Adapts the host's opener and save-dialog interfaces to Qt desktop services and QFileDialog; the
 * dialog ignores the folder argument.
 */
#include "schema/ui/DesktopServices.h"

#include <QDesktopServices>
#include <QFileDialog>

bool DesktopServicesOpener::openUrl(const QUrl &url) { return QDesktopServices::openUrl(url); }

QString MovieSaveDialog::getSaveFileName(const QString &folder, const QString &proposedFile)
{
    Q_UNUSED(folder);
    return QFileDialog::getSaveFileName(m_parent, QString(), proposedFile);
}
