#pragma once

#include <functional>

class ClientContext;
class OperatorSession;

// Registers the server link's message handlers with the context's dispatcher, in one
// place: 'q' server information, 'W',0x0B query filter lists, 'L' login replies,
// 'C' operator settings and '/' close request (closeRequest closes the connection after
// "PROT_CLOSECONNECTION" is logged).
void registerLinkHandlers(ClientContext &ctx, OperatorSession &session, std::function<void()> closeRequest);
// Removes them again (the owner of the session goes away).
void unregisterLinkHandlers(ClientContext &ctx);
