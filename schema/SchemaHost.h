#pragma once

#include <QString>
#include <QUrl>

// What the schema display needs from the main window and the operator session.
// The main window implements it; tests substitute it.
class SchemaHost
{
public:
    virtual ~SchemaHost() = default;

    // The connection is up (the keep-alive timer runs).
    virtual bool connectionUp() const = 0;
    // loadingCount back to 0 and the button bar's colour restored.
    virtual void loadingReset() = 0;
    // The data unload of the link-loss reset, step 1: the data-ready flags cleared,
    // "Applet data unload" logged, signal lists, bindings (SchemaDisplay::unloadBindings),
    // query data, history views and alarm list unloaded.
    virtual void unloadSchemaData() = 0;
    // The server-message box, without sound.
    virtual void showMessage(const QString &text) = 0;
    // Credentials of the last user login (the web gateway).
    virtual QString storedUser() const = 0;
    virtual QString storedPassword() const = 0;
    // The value of `_level0.dispname`: the group name while a dispatcher is registered,
    // else "-".
    virtual QString dispName() const = 0;
    // The window colour as "#RRGGBB", given to every recreated player.
    virtual QString backgroundColor() const = 0;
};

// Opens a file or web address with the system's default program (QDesktopServices in
// the application, a recorder in tests).
class DesktopOpener
{
public:
    virtual ~DesktopOpener() = default;
    virtual bool openUrl(const QUrl &url) = 0;
};

// The movie's save dialog ("savefile"): returns the chosen absolute file path, or an
// empty text when the operator cancels.
class SaveFileDialog
{
public:
    virtual ~SaveFileDialog() = default;
    virtual QString getSaveFileName(const QString &folder, const QString &proposedFile) = 0;
};
