#include "app/ui/ClientStartup.h"
#include "app/ui/KorvelApplication.h"
#include "schema/ui/WebMoviePlayer.h"

int main(int argc, char **argv)
{
    // The web player's URL scheme is known to the web engine before it starts.
    WebMoviePlayer::prepareEngine();
    KorvelApplication app(argc, argv);
#ifdef KORVEL_SITE_CONFIG_DIR
    // The installed client: the site file and the shared files are found relative to the
    // program, so an installation unpacked below another root uses its own.
    const SiteInstallation::Folders site = SiteInstallation::installedFolders(
        QCoreApplication::applicationDirPath(), QStringLiteral(KORVEL_SITE_CONFIG_DIR), QStringLiteral(KORVEL_DATA_DIR));
    return runClient(app, &site);
#else
    return runClient(app);
#endif
}
