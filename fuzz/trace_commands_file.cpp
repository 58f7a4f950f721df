// The trace player's movie command files ("<movie>.cmds", written by hand) over
// arbitrary contents: no input may crash, a file queues at most one command a line
// (behind the movie's ready notification), and every command line read comes back the
// same after being written in the trace's own line format.
#include "fuzz/support/FuzzFiles.h"
#include "schema/TracePlayer.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TracePlayer &player = *[] {
        auto *p = new TracePlayer;
        p->setLog(&fuzzclient::quietLog());
        p->setRecordLimit(16);
        return p;
    }();
    const QString movie = fuzzclient::scratchFolder().filePath(QStringLiteral("plant.swf"));
    fuzzclient::writeScratch(QStringLiteral("plant.swf.cmds"), data, size);

    player.setMovie(movie);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (player.pendingCount() > lines.size() + 1)
        std::abort();

    for (const QString &line : lines) {
        QString command, args;
        if (!TracePlayer::parseCommandLine(line, &command, &args))
            continue;
        QString again, againArgs;
        const QString written = TracePlayer::formatLine({command, args});
        if (TracePlayer::parseCommandLine(written, &again, &againArgs) && (again != command || againArgs != args))
            std::abort();
    }
    player.recreate();
    if (player.pendingCount() != 0)
        std::abort();
    return 0;
}
