/*
 * Runs the configuration start-up in a fixed order: read the chosen file, point the log at LogFile
 * with its level, then derive the time formats and event settings before writing the CONF lines.
 */
#include "app/Startup.h"

#include "app/ClientContext.h"

void loadStartupConfiguration(ClientContext &context, const QStringList &args, const QString &startDir,
                              const SchemaLocationStep &schemaLocationStep)
{
    const QString file = chooseConfigurationFile(args, startDir);
    context.config = readConfiguration(file, args, startDir);
    context.log.setPath(context.config.LogFile);
    context.log.setLevel(context.config.LogLevel);
    // Secrets are registered before logConfiguration, so the CONF lines already have them hidden.
    registerConfigurationSecrets(context.config, context.log);
    context.timeFormats = TimeFormats::fromConfiguration(context.config);
    context.events.applyConfiguration();
    logConfiguration(context.config, context.log, schemaLocationStep);
}
