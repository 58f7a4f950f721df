/*
 * Reads and writes a signal identifier in one fixed field order. Both functions must keep that
 * order: number, station, group, then the name.
 */
#include "signals/TIdUnit.h"

#include "link/FieldCodec.h"

TId readId(MessageReader &reader)
{
    TId id;
    id.number = reader.readInt();
    id.stationId = reader.readInt();
    id.groupId = reader.readInt();
    id.name = reader.readString();
    return id;
}

void writeId(MessageWriter &writer, const TId &id)
{
    writer.writeInt(id.number).writeInt(id.stationId).writeInt(id.groupId).writeString(id.name);
}
