// korvel-swfc: compiles schematic descriptions into SWF 8 movies.
//
//   korvel-swfc [-o OUT.swf] [--cmds] INPUT.json     compile one schematic
//   korvel-swfc --shim -o OUT.swf                     write the web player's shim movie
//   korvel-swfc --anchor -o OUT.swf                   write the shim's anchor level movie
//
// With --cmds the movie commands of the first frame are written beside the movie as
// OUT.swf.cmds ("command<TAB>argument" per line).

#include "tools/swf/Schematic.h"
#include "tools/swf/Shim.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

static bool writeFile(const QString &path, const QByteArray &data)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        std::fprintf(stderr, "korvel-swfc: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

static int usage()
{
    std::fprintf(stderr,
                 "usage: korvel-swfc [-o OUT.swf] [--cmds] INPUT.json\n"
                 "       korvel-swfc --shim -o OUT.swf\n"
                 "       korvel-swfc --anchor -o OUT.swf\n");
    return 2;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString out, input;
    bool shim = false, anchor = false, cmds = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("-o") && i + 1 < args.size())
            out = args[++i];
        else if (a == QLatin1String("--shim"))
            shim = true;
        else if (a == QLatin1String("--anchor"))
            anchor = true;
        else if (a == QLatin1String("--cmds"))
            cmds = true;
        else if (a.startsWith('-'))
            return usage();
        else if (input.isEmpty())
            input = a;
        else
            return usage();
    }
    if (shim || anchor) {
        if (out.isEmpty())
            return usage();
        const std::vector<uint8_t> bytes = shim ? swf::buildShim() : swf::buildAnchor();
        return writeFile(out, QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()))) ? 0 : 1;
    }
    if (input.isEmpty())
        return usage();
    if (out.isEmpty()) {
        const QFileInfo fi(input);
        out = fi.path() + "/" + fi.completeBaseName() + ".swf";
    }
    try {
        const swf::CompiledMovie movie = swf::compileSchematicFile(input);
        if (!writeFile(out, QByteArray(reinterpret_cast<const char *>(movie.swf.data()), qsizetype(movie.swf.size()))))
            return 1;
        if (cmds) {
            QByteArray text;
            for (const QString &line : movie.loadCommands)
                text += line.toUtf8() + '\n';
            if (!writeFile(out + ".cmds", text))
                return 1;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korvel-swfc: %s\n", e.what());
        return 1;
    }
    return 0;
}
