/*
 * Answers the schema display's questions from the client context: connection state, stored login,
 * the dispatcher's group name and the link-loss data unload. Messages go to the message view when
 * one is set, and otherwise to the client log.
 */
#include "schema/ContextSchemaHost.h"

#include "app/ClientContext.h"
#include "app/ServerMessages.h"

bool ContextSchemaHost::connectionUp() const { return m_ctx.linkInfo.connected; }

void ContextSchemaHost::loadingReset()
{
    if (onLoadingReset)
        onLoadingReset();
}

void ContextSchemaHost::unloadSchemaData() { m_ctx.linkLoss.runDataUnload(); }

void ContextSchemaHost::showMessage(const QString &text)
{
    if (messages)
        messages->showMessage(text, false);
    else
        m_ctx.log.log(1, QStringLiteral("Message: ") + text);
}

QString ContextSchemaHost::storedUser() const { return m_ctx.session.storedUser; }

QString ContextSchemaHost::storedPassword() const { return m_ctx.session.storedPassword; }

QString ContextSchemaHost::dispName() const
{
    // Without a registered dispatcher, the name shown is "-".
    return m_ctx.session.dispatcherRegistered() ? m_ctx.session.groupName : QStringLiteral("-");
}
