#pragma once

#include <QByteArray>

class ClientContext;
class ClientLog;
class MessageReader;
class PackageSender;
struct ProtocolVersion;
struct QueryFilterLists;

// Settling the protocol version with the server and the requests that follow every
// accepted user login.
namespace ProtocolExchange {

// Takes ForceProtVersion from the configuration and writes the start lines
// "ClientProtMaxVersion = 4" and, when forced, "ForceProtVersion = %d, use %d".
void configure(ClientContext &ctx);

// 'q','i',kind: kind 1 asks for the server's version number, kind 2 for its highest
// protocol version.
void requestServerInfo(PackageSender &sender, int kind);
// 0xE6 0x04 0x00 'z': a version prefix carrying ClientProtMaxVersion and a keep-alive.
void sendVersionAnnouncement(PackageSender &sender);
// After an accepted user login, in this order: version announcement, server information
// 1 and 2, schema list, group list, station list, query filter lists.
void sendPostLoginRequests(PackageSender &sender);

// Handler of 'q' (reader after the type byte).
void handleServerInfo(MessageReader &reader, ProtocolVersion &version, ClientLog &log);
// Handler of 'W',0x0B (reader after the two type bytes).
void handleQueryFilterLists(MessageReader &reader, QueryFilterLists &lists);

QByteArray versionAnnouncement();
QByteArray serverInfoRequest(int kind);

} // namespace ProtocolExchange
