#pragma once

#include "app/ReadConfUnit.h"

#include <QStringList>

class ClientContext;

// Start-up step "read the configuration and log its key values": chooses the
// configuration file from the arguments (program name excluded) and the working
// directory, reads it (writing the stored default file when "--write-def-conf" is
// given), points the log at LogFile with the configured level, registers the
// configured secrets with the log and writes the "CONF: ..." lines.
void loadStartupConfiguration(ClientContext &context, const QStringList &args, const QString &startDir,
                              const SchemaLocationStep &schemaLocationStep = {});
