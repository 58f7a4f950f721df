#include "app/ClientContext.h"

ClientContext::ClientContext(QObject *parent) : QObject(parent)
{
    texts.setLog(&log);
    if (!ClientLog::instance())
        ClientLog::setInstance(&log);
}

ClientContext::~ClientContext()
{
    if (ClientLog::instance() == &log)
        ClientLog::setInstance(nullptr);
}
