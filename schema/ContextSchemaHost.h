#pragma once

#include "schema/SchemaHost.h"

#include <functional>

class ClientContext;
class MessageView;

// The schema display's host built on the client context: the connection state, the
// stored login, the dispatcher's group and the data unload come from the context; the
// window parts (loading indicator, message window, window colour) are given by the
// main window.
class ContextSchemaHost : public SchemaHost
{
public:
    explicit ContextSchemaHost(ClientContext &ctx) : m_ctx(ctx) {}

    bool connectionUp() const override;
    void loadingReset() override;
    // The link-loss reset's data unload (ctx.linkLoss.runDataUnload()).
    void unloadSchemaData() override;
    void showMessage(const QString &text) override;
    QString storedUser() const override;
    QString storedPassword() const override;
    QString dispName() const override;
    QString backgroundColor() const override { return windowColor; }

    std::function<void()> onLoadingReset;   // main window: loadingCount 0, panel colour back
    MessageView *messages = nullptr;        // the message windows
    QString windowColor = QStringLiteral("#F0F0F0");

private:
    ClientContext &m_ctx;
};
