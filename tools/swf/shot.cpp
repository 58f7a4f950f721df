// korvel-movie-shot: plays a movie in the web player and saves a picture of it.
//
//   korvel-movie-shot MOVIE.swf OUT.png [WIDTHxHEIGHT] [path=value ...] [@frame:level:n]
//
// Variables are written after the movie has come up; the picture is taken a moment
// later. Meant for looking at demo schematics on machines without a display.

#include "schema/ui/WebMoviePlayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>

static void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int main(int argc, char **argv)
{
    WebMoviePlayer::prepareEngine();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: korvel-movie-shot MOVIE.swf OUT.png [WxH] [path=value ...]\n");
        return 2;
    }
    int w = 1280, h = 800;
    int first = 3;
    if (args.size() > 3 && args[3].contains('x') && !args[3].contains('=')) {
        w = args[3].section('x', 0, 0).toInt();
        h = args[3].section('x', 1, 1).toInt();
        first = 4;
    }
    WebMoviePlayer player;
    QObject::connect(&player, &MoviePlayer::fsCommand, [](const QString &c, const QString &a) {
        std::printf("fscommand %s\t%s\n", qPrintable(c), qPrintable(a));
    });
    player.widget()->resize(w, h);
    player.widget()->show();
    player.setMovie(args[1]);
    QElapsedTimer t;
    t.start();
    while (!player.movieReady() && t.elapsed() < 60000)
        spin(20);
    if (!player.movieReady()) {
        std::fprintf(stderr, "the movie did not come up\n");
        return 1;
    }
    spin(800);
    for (int i = first; i < args.size(); ++i) {
        if (args[i].startsWith('@')) {
            const QStringList p = args[i].mid(1).split(':');
            if (p.size() == 2)
                player.tCallFrame(p[0], p[1].toInt());
        } else {
            player.setVariable(args[i].section('=', 0, 0), args[i].section('=', 1));
        }
    }
    spin(1500);
    const QPixmap shot = player.widget()->grab();
    if (!shot.save(args[2])) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
