#include "app/ui/ClientStartup.h"
#include "app/ui/KorvelApplication.h"

int main(int argc, char **argv)
{
    KorvelApplication app(argc, argv);
    return runClient(app);
}
