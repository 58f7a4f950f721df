#include "app/ClientContext.h"

ClientContext::ClientContext(QObject *parent) : QObject(parent)
{
    texts.setLog(&log);
    // The first entry of the group and station lists is named by text 8 ("All").
    const auto allText = [this] { return texts.text(8); };
    thegroup.setAllTextSource(allText);
    thestation.setAllTextSource(allText);
    if (!ClientLog::instance())
        ClientLog::setInstance(&log);
}

ClientContext::~ClientContext()
{
    if (ClientLog::instance() == &log)
        ClientLog::setInstance(nullptr);
}
