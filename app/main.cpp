#include "app/ClientContext.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ClientContext context;
    context.log.log(0, QStringLiteral("Start"));
    return 0;
}
