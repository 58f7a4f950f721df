#pragma once

#include "schema/SchemaHost.h"

class QWidget;

// Opens files and web addresses with the system's default program.
class DesktopServicesOpener : public DesktopOpener
{
public:
    bool openUrl(const QUrl &url) override;
};

// The movie's save dialog ("savefile").
class MovieSaveDialog : public SaveFileDialog
{
public:
    explicit MovieSaveDialog(QWidget *parent = nullptr) : m_parent(parent) {}
    QString getSaveFileName(const QString &folder, const QString &proposedFile) override;

private:
    QWidget *m_parent;
};
