#pragma once

#include <QRect>
#include <QString>

class ClientLog;

// Whether a window may take the place and size stored for it in a window layout file:
// that place must be on one of the screens now (at least a quarter of it on one
// screen's available area). A place that is not says so in the log, naming the file;
// the window then keeps the place and size it has.
bool storedPlaceOnScreen(const QRect &stored, ClientLog &log, const QString &file);
