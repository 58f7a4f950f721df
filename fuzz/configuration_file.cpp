// The configuration reader (client.ini, [Configuration]) over arbitrary file contents:
// no input may crash, the server lists come out equally long, the protocol version
// within 0..4, and writing one key back (what the alarm window does) changes that key
// and nothing else that is read.
#include "app/ReadConfUnit.h"
#include "fuzz/support/FuzzFiles.h"
#include "link/AnsiCodec.h"

#include <cstdlib>

namespace {

bool sameExceptAutoDelete(const Configuration &a, const Configuration &b)
{
    return a.serverIPs == b.serverIPs && a.serverPorts == b.serverPorts && a.DefaultSchema == b.DefaultSchema
           && a.EventsSortedByID == b.EventsSortedByID && a.WebServer == b.WebServer
           && a.WebServer_UserName == b.WebServer_UserName && a.WebServer_Password == b.WebServer_Password
           && a.DateTime_Time == b.DateTime_Time && a.DateTime_Date == b.DateTime_Date
           && a.DateTime_DateTime == b.DateTime_DateTime && a.PathToSchemas == b.PathToSchemas
           && a.LogFile == b.LogFile && a.StartupSWF == b.StartupSWF && a.AutoLoginUser == b.AutoLoginUser
           && a.AutoLoginPIN == b.AutoLoginPIN && a.AutoLogin == b.AutoLogin && a.LanguageFile == b.LanguageFile
           && a.CodePage == b.CodePage && a.Player == b.Player && a.ForceProtVersion == b.ForceProtVersion
           && a.CMDParamsValue == b.CMDParamsValue;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString file = fuzzclient::writeScratch(QStringLiteral("client.ini"), data, size);
    const QString dir = fuzzclient::scratchFolder().path();
    const Configuration first = readConfiguration(file, {}, dir);
    if (first.serverIPs.size() != first.serverPorts.size())
        std::abort();
    if (first.ProtVersionToUse < 0 || first.ProtVersionToUse > 4)
        std::abort();
    logConfiguration(first, fuzzclient::quietLog());

    // One key written back: read again, only that key differs.
    const bool flipped = !first.AlarmsAutoDeleteNormal;
    if (writeConfigurationKey(file, QStringLiteral("AlarmsAutoDeleteNormal"), flipped ? QStringLiteral("1")
                                                                                      : QStringLiteral("0"))) {
        const Configuration second = readConfiguration(file, {}, dir);
        if (second.AlarmsAutoDeleteNormal != flipped || !sameExceptAutoDelete(first, second))
            std::abort();
    }
    AnsiCodec::setCodePage(QStringLiteral("windows-1257"));
    return 0;
}
