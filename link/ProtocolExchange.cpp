/*
 * Builds the version and server-information messages and applies the server's replies to
 * ProtocolVersion and the query filter lists. configure sets ForceProtVersion, which
 * handleServerInfo checks before letting the server's maximum choose ProtVersionToUse.
 */
#include "link/ProtocolExchange.h"

#include "app/ClientContext.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"

namespace ProtocolExchange {

void configure(ClientContext &ctx)
{
    ctx.version.configure(ctx.config.ForceProtVersion);
    ctx.log.log(1, QStringLiteral("ClientProtMaxVersion = %1").arg(ProtocolVersion::ClientProtMaxVersion));
    if (ctx.version.ForceProtVersion > 0)
        ctx.log.log(1, QStringLiteral("ForceProtVersion = %1, use %2")
                           .arg(ctx.version.ForceProtVersion)
                           .arg(ctx.version.ProtVersionToUse));
}

QByteArray serverInfoRequest(int kind)
{
    return MessageWriter({'q', 'i'}).writeByte(uint8_t(kind)).bytes();
}

QByteArray versionAnnouncement()
{
    // The writer starts with the 0xE6 byte, so the word that follows forms a version prefix in
    // front of the 'z' keep-alive.
    return MessageWriter({char(0xE6)}).writeWord(ProtocolVersion::ClientProtMaxVersion).writeByte('z').bytes();
}

void requestServerInfo(PackageSender &sender, int kind)
{
    sender.sendPackage(serverInfoRequest(kind));
}

void sendVersionAnnouncement(PackageSender &sender)
{
    sender.sendPackage(versionAnnouncement());
}

void sendPostLoginRequests(PackageSender &sender)
{
    // The announcement goes first, ahead of the information requests and the list requests.
    sendVersionAnnouncement(sender);
    requestServerInfo(sender, 1);
    requestServerInfo(sender, 2);
    sender.sendPackage(MessageWriter({'W', 'S', 'f'}));
    sender.sendPackage(MessageWriter({'W', 'G', 'f'}));
    sender.sendPackage(MessageWriter({'W', 'T', 'f'}));
    sender.sendPackage(MessageWriter({'W', char(0x0B), 'f'}));
}

void handleServerInfo(MessageReader &reader, ProtocolVersion &version, ClientLog &log)
{
    // Only the 'i' reply is handled; other sub-types are ignored.
    if (reader.readChar() != 'i')
        return;
    const int kind = reader.readByte();
    if (kind == 1) {
        version.serverVersionNumber = reader.readInt();
    } else if (kind == 2) {
        version.ServerProtMaxVersion = reader.readUWord();
        log.log(1, QStringLiteral("ServerProtMaxVersion = %1").arg(version.ServerProtMaxVersion));
        if (version.ForceProtVersion == 0) {
            // The lower of both maxima is used, so client 4 and server 3 give 3; a forced version
            // stays as configured.
            version.ProtVersionToUse = qMin(int(ProtocolVersion::ClientProtMaxVersion), version.ServerProtMaxVersion);
            log.log(1, QStringLiteral("ProtVersionToUse = %1").arg(version.ProtVersionToUse));
        }
    }
}

void handleQueryFilterLists(MessageReader &reader, QueryFilterLists &lists)
{
    if (reader.readChar() != 'l')
        return;
    // Both lists are read into a fresh value and moved in only at the end, so a read that throws
    // leaves the previous lists untouched.
    QueryFilterLists fresh;
    fresh.bayNames = reader.readStringList();
    fresh.voltageClassNames = reader.readStringList();
    lists = std::move(fresh);
}

} // namespace ProtocolExchange
