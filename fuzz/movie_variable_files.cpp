// The movie variable files over arbitrary contents: a "CFG/<name>.cfg" file read by the
// movie command "getcfg" and a saved set in "Fix/<schema>/" read by "readfile", both
// setting name/value pairs as movie variables. Byte 0 chooses the reader, the rest is
// the file. No input may crash; every variable written lies under the level asked for,
// names and values are single lines, and "readfile" stops at its pair limit.
#include "fuzz/support/FuzzFiles.h"
#include "schema/FlashFilesUnit.h"
#include "fuzz/support/StubPlayer.h"

#include <cstdlib>

namespace {

class CheckingPlayer : public fuzzclient::StubPlayer
{
public:
    void setVariable(const QString &path, const QString &value) override
    {
        if (!path.startsWith(QLatin1String("_level0.")) || path.contains(QLatin1Char('\n'))
            || value.contains(QLatin1Char('\n')))
            std::abort();
        ++written;
    }
    int written = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static CheckingPlayer player;
    static FlashFiles &files = *[] {
        auto *f = new FlashFiles(fuzzclient::quietLog());
        f->setBaseDirectory(fuzzclient::scratchFolder().path());
        f->resetToSchema(QStringLiteral("demo"));
        f->setPlayer(&player);
        return f;
    }();
    player.written = 0;
    if (data[0] & 1) {
        fuzzclient::writeScratch(QStringLiteral("CFG/plant.cfg"), data + 1, size - 1);
        // A file that is refused (binary, too large) sets nothing.
        if (!files.getCfg(QStringLiteral("plant"), QStringLiteral("_level0")) && player.written > 0)
            std::abort();
    } else {
        fuzzclient::writeScratch(QStringLiteral("Fix/demo/set1"), data + 1, size - 1);
        if (!files.readFile(QStringLiteral("set1"), QStringLiteral("_level0")) && player.written > 0)
            std::abort();
        if (player.written > 1000)
            std::abort();
    }
    return 0;
}
