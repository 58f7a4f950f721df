/*
 * Gives ASignalTable its copy, comparison and destruction rules, and the wire codec for table
 * definitions. Copies take the definition fields but not OnDestroy, so a callback stays with the
 * object it was set on. Reading and writing share the head helpers. The catalogue layout adds six
 * fields after each column head. The 'T','h' definition message carries only the heads. Both
 * layouts end with the autosave byte.
 */
#include "tables/TableClassUnit.h"

#include "link/FieldCodec.h"

// OnDestroy is not in the initializer list, so the copy starts with no callback.
ASignalTable::ASignalTable(const ASignalTable &other)
    : Id(other.Id), Name(other.Name), StationsText(other.StationsText), Flags(other.Flags),
      GroupId(other.GroupId), Columns(other.Columns), AutosaveInterval(other.AutosaveInterval)
{
    // QList shares until written: detach so the copy is deep from the start.
    Columns.detach();
}

ASignalTable &ASignalTable::operator=(const ASignalTable &other)
{
    // Self-assignment returns early, leaving the fields untouched.
    if (this == &other)
        return *this;
    Id = other.Id;
    Name = other.Name;
    StationsText = other.StationsText;
    Flags = other.Flags;
    GroupId = other.GroupId;
    Columns = other.Columns;
    Columns.detach();
    AutosaveInterval = other.AutosaveInterval;
    // The callback belongs to the object, not to the definition it holds.
    return *this;
}

ASignalTable::~ASignalTable()
{
    if (OnDestroy) {
        // The callback is moved into a local and cleared before the call, so the table no longer
        // holds it while it runs.
        auto callback = std::move(OnDestroy);
        OnDestroy = nullptr;
        try {
            callback(*this);
        } catch (...) {
            // A destructor never throws; the owner logs what it can inside its callback.
        }
    }
}

bool ASignalTable::sameDefinition(const ASignalTable &other) const
{
    // Only definition fields are compared; StationsText and OnDestroy are left out.
    return Id == other.Id && Name == other.Name && Flags == other.Flags && GroupId == other.GroupId
        && Columns == other.Columns && AutosaveInterval == other.AutosaveInterval;
}

int ASignalTable::columnOfSignal(qint32 signalId) const
{
    // Searching from the end returns the last column with that signal.
    for (int i = int(Columns.size()) - 1; i >= 0; --i)
        if (Columns[i].SignalId == signalId)
            return i;
    return -1;
}

quint32 columnColourValue(qint32 colour)
{
    static constexpr quint32 palette[6] = {0x000000, 0x0000FF, 0x800080, 0x008000, 0xFF0000, 0x0167E5};
    // Indices 0 to 5 select a palette entry; any other value is returned unchanged, e.g. 7 gives
    // 7.
    if (colour >= 0 && colour <= 5)
        return palette[colour];
    return quint32(colour);
}

namespace {
// What both layouts carry of a table and of a column, in this order.
void readTableHead(MessageReader &r, ASignalTable &t)
{
    t.Id = r.readInt();
    t.Name = r.readString();
    t.GroupId = r.readInt();
    // Flags travel as one byte; the writers send only its low 8 bits.
    t.Flags = r.readByte();
}

void writeTableHead(MessageWriter &w, const ASignalTable &t, qint32 id)
{
    // The id argument is written instead of t.Id, so a definition can be sent under another
    // identifier.
    w.writeInt(id).writeString(t.Name).writeInt(t.GroupId).writeByte(uint8_t(t.Flags & 0xFF));
    // The column count is a word, read back with readUWord.
    w.writeWord(int(t.Columns.size()));
}

Cols readColumnHead(MessageReader &r)
{
    Cols c;
    c.SignalId = r.readInt();
    c.Name = r.readString();
    c.Colour = r.readInt();
    c.MaxValue = r.readSingle();
    c.MinValue = r.readSingle();
    c.Flags = r.readByte();
    return c;
}

void writeColumnHead(MessageWriter &w, const Cols &c)
{
    w.writeInt(c.SignalId).writeString(c.Name).writeInt(c.Colour).writeSingle(c.MaxValue).writeSingle(c.MinValue);
    w.writeByte(uint8_t(c.Flags & 0xFF));
}

ASignalTable readTable(MessageReader &r, bool catalogue)
{
    ASignalTable t;
    readTableHead(r, t);
    const int columns = r.readUWord();
    for (int i = 0; i < columns; ++i) {
        Cols c = readColumnHead(r);
        // The catalogue-only fields must stay in the order writeCatalogueTable writes them.
        if (catalogue) {
            c.Unit = r.readString();
            c.ExtraWord = r.readUWord();
            c.Decimals = r.readUWord();
            c.StationId = r.readInt();
            c.SignalName = r.readString();
            c.ExtraInt = r.readInt();
        }
        t.Columns.append(std::move(c));
    }
    // In both layouts the autosave byte follows all columns.
    t.AutosaveInterval = r.readByte();
    return t;
}
} // namespace

ASignalTable readCatalogueTable(MessageReader &r)
{
    return readTable(r, true);
}

void writeCatalogueTable(MessageWriter &w, const ASignalTable &t)
{
    // The catalogue layout writes the table's own Id.
    writeTableHead(w, t, t.Id);
    for (const Cols &c : t.Columns) {
        writeColumnHead(w, c);
        w.writeString(c.Unit).writeWord(c.ExtraWord).writeWord(c.Decimals);
        w.writeInt(c.StationId).writeString(c.SignalName).writeInt(c.ExtraInt);
    }
    w.writeByte(t.AutosaveInterval);
}

QByteArray tableDefinitionMessage(const ASignalTable &t, qint32 id)
{
    MessageWriter w{'T', 'h'};
    writeTableHead(w, t, id);
    for (const Cols &c : t.Columns)
        writeColumnHead(w, c);
    w.writeByte(t.AutosaveInterval);
    return w.bytes();
}

ASignalTable readTableDefinition(MessageReader &r)
{
    return readTable(r, false);
}
