#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

// The per-user state folder: what outlives a run of the client wherever it was started
// from (the standalone package's folder is deleted at exit). On Linux
// $XDG_STATE_HOME/korvel (default ~/.local/state/korvel), on Windows the user's local
// application data folder. Created on demand; empty when it cannot be created.
QString userStateFolder();

// Where save and export dialogs start: the user's documents folder (the home folder
// when there is none). Never the standalone package's folder, which goes at the end.
QString documentsFolder();

// The ordinary window's last geometry ("mainform.dat" beside the other window layout
// files in the working folder, or in the user state folder when the working folder is
// the standalone package's, which goes at the end: left, top, width and height, one
// decimal integer a line). A missing, short or damaged file,
// or a rectangle too small to use, gives nothing.
std::optional<QRect> readWindowGeometry(const QString &path);
bool writeWindowGeometry(const QString &path, const QRect &geometry);
QString mainWindowGeometryFile(bool temporaryWorkingFolder);

// The usable default of an ordinary window: 80 % of the available area, centred.
QRect defaultWindowGeometry(const QRect &available);
// The geometry to use: the stored one when at least a quarter of it lies on the
// available area, otherwise the default.
QRect placeWindow(const std::optional<QRect> &stored, const QRect &available);
// Whether a stored window rectangle can be used as it is: at least a quarter of it lies
// on the available area of one of the screens (a window left on a screen that is gone,
// or a damaged layout file, must not put a window where the operator cannot reach it).
bool storedPlaceUsable(const QRect &stored, const QList<QRect> &screens);
