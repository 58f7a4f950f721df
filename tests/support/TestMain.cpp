#include "schema/ui/WebMoviePlayer.h"

#include <QApplication>
#include <gtest/gtest.h>

// Every test program runs with a QApplication so that timers, sockets, widgets and
// the web engine work. Headless by default.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt WebEngine takes custom URL schemes only before the application object exists.
    WebMoviePlayer::prepareEngine();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
