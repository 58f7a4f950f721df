// The window layout files over arbitrary contents: the list windows' parameter files
// (eventform<mode>.dat: 13 lines, alarmform.dat: 12 lines, column edges strictly
// increasing), the query window's queryform.dat and the main window's mainform.dat
// (four lines each). Byte 0 chooses the file, the rest is its content. No input may crash; a parameter file loads either
// nothing (and is emptied when it had content) or all its lines with increasing column
// edges, and what is saved loads back the same; a damaged query layout is repaired with
// the fallback, which then reads back; a main window geometry that reads writes back
// the same.
#include "app/platform/UserState.h"
#include "events/WindowParameterFile.h"
#include "fuzz/support/FuzzFiles.h"
#include "queries/WindowLayoutFile.h"

#include <QFileInfo>

#include <cstdlib>

namespace {

void checkParameterFile(const QString &name, int lines, int first, int last)
{
    ClientLog &log = fuzzclient::quietLog();
    WindowParameterFile file(name, log, lines, first, last);
    const qint64 sizeBefore = QFileInfo(file.fullPath()).size();
    const std::vector<std::optional<int>> values = file.load();
    if (!file.saveOnClose())
        std::abort();
    if (values.empty()) {
        // Refused: the file is emptied (or was empty already).
        if (sizeBefore > 0 && QFileInfo(file.fullPath()).size() != 0)
            std::abort();
        return;
    }
    if (int(values.size()) != lines)
        std::abort();
    int previous = 0;
    for (int line = first; line <= last; ++line) {
        const std::optional<int> &v = values[size_t(line - 1)];
        if (!v || *v <= previous)
            std::abort();
        previous = *v;
    }
    std::vector<int> plain;
    for (const auto &v : values)
        plain.push_back(v.value_or(0));
    if (!file.save(plain))
        std::abort();
    WindowParameterFile again(name, log, lines, first, last);
    const std::vector<std::optional<int>> reread = again.load();
    if (reread.size() != values.size())
        std::abort();
    for (size_t i = 0; i < reread.size(); ++i)
        if (reread[i].value_or(0) != plain[i])
            std::abort();
}

void checkLayoutFile(const QString &path)
{
    ClientLog &log = fuzzclient::quietLog();
    const QRect fallback(40, 30, 800, 600);
    WindowLayoutFile file(path, WindowLayoutFile::queryFormTags(), log);
    const std::optional<QRect> g = file.read(fallback);
    if (g && (g->width() < 1 || g->height() < 1))
        std::abort();
    if (file.status() == WindowLayoutFile::Status::Damaged) {
        WindowLayoutFile again(path, WindowLayoutFile::queryFormTags(), log);
        if (again.read(fallback) != fallback)
            std::abort();
    }
    if (g) {
        file.write(*g);
        WindowLayoutFile again(path, WindowLayoutFile::queryFormTags(), log);
        if (again.read(fallback) != *g)
            std::abort();
    }
}

void checkMainWindowFile(const QString &path)
{
    const std::optional<QRect> g = readWindowGeometry(path);
    if (!g)
        return;
    if (g->width() < 1 || g->height() < 1 || !writeWindowGeometry(path, *g) || readWindowGeometry(path) != g)
        std::abort();
    (void)placeWindow(g, QRect(0, 0, 1920, 1080));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const bool inScratch = QDir::setCurrent(fuzzclient::scratchFolder().path());
    if (!inScratch)
        std::abort();
    switch (data[0] % 4) {
    case 0:
        fuzzclient::writeScratch(QStringLiteral("eventformE.dat"), data + 1, size - 1);
        checkParameterFile(QStringLiteral("eventformE.dat"), 13, 5, 12);
        break;
    case 1:
        fuzzclient::writeScratch(QStringLiteral("alarmform.dat"), data + 1, size - 1);
        checkParameterFile(QStringLiteral("alarmform.dat"), 12, 5, 11);
        break;
    case 3:
        checkMainWindowFile(fuzzclient::writeScratch(QStringLiteral("mainform.dat"), data + 1, size - 1));
        break;
    default:
        checkLayoutFile(fuzzclient::writeScratch(WindowLayoutFile::queryFormFile(), data + 1, size - 1));
        break;
    }
    return 0;
}
