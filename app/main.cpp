#include "app/ClientContext.h"
#include "app/Startup.h"
#include "app/ui/KorvelApplication.h"

#include <QDir>

int main(int argc, char **argv)
{
    KorvelApplication app(argc, argv);
    ClientContext context;
    app.setLog(&context.log);

    loadStartupConfiguration(context, app.arguments().mid(1), QDir::currentPath());
    context.log.log(ClientLog::Critical, QStringLiteral("Start"));
    return 0;
}
