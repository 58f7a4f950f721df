#pragma once

class KorvelApplication;

// The client program: creates the client context and the windows in their fixed
// order (the main window first), shows the main window and runs the event loop.
// Returns the exit code.
int runClient(KorvelApplication &app);
