#include "app/ui/ClientStartup.h"
#include "app/ui/KorvelApplication.h"
#include "schema/ui/WebMoviePlayer.h"

int main(int argc, char **argv)
{
    // The web player's URL scheme is known to the web engine before it starts.
    WebMoviePlayer::registerScheme();
    KorvelApplication app(argc, argv);
    return runClient(app);
}
