#pragma once

// Compiles a schematic description (JSON, see tools/swf/README.md) into an SWF 8 movie
// and lists the movie commands its first frame sends (the ".cmds" file of the trace
// player).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace swf {

class SchematicError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct CompiledMovie
{
    std::vector<uint8_t> swf;
    // "command<TAB>argument" for every fscommand the movie sends while its first frame
    // loads, in the order the player runs them.
    QStringList loadCommands;
};

// Compiles the description in `file`; includes are resolved against its folder.
// Throws SchematicError with the place of the fault.
CompiledMovie compileSchematicFile(const QString &file);
CompiledMovie compileSchematic(const QByteArray &json, const QString &baseDir);

} // namespace swf
