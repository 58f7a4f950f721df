#pragma once

#include "app/SiteInstallation.h"

class KorvelApplication;

// The client program: creates the client context and the windows in their fixed
// order (the main window first), shows the main window and runs the event loop.
// Returns the exit code. With site folders (an installed client) it runs from the
// user's own working folder (SiteInstallation).
int runClient(KorvelApplication &app, const SiteInstallation::Folders *site = nullptr);
