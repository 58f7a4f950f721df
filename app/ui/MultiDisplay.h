#pragma once

class QWidget;

// Places a dialog that is meant to appear centred on the screen. With multiDisplay
// (the configuration key MultiDisplay) it is centred on the half of the desktop where
// the mouse pointer is, for desks of two displays side by side; otherwise centred on
// the screen of the mouse pointer. Call before showing the dialog.
void placeCentredDialog(QWidget *dialog, bool multiDisplay);
