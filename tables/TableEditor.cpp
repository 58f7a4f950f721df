/*
 * Implements the table editor's verbs on a private copy of one table definition. openExisting or
 * openNew starts a session. selectColumn or insertMeasurement then decides whether confirm
 * replaces a column or appends one. m_editing (a column index, or -1 while adding) and m_active
 * together gate every column change, and the delete and move verbs end the active edit. store is
 * the only verb that calls the catalogue: it hands over the definition with the identifier -1 for
 * a new table.
 */
#include "tables/TableEditor.h"

#include "tables/TableCatalogue.h"

void TableEditor::openExisting(int catalogueIndex)
{
    m_catalogue.EditIndex = catalogueIndex;
    m_table = m_catalogue.at(catalogueIndex);
    // An empty table starts with no column selected and nothing active, so confirm returns 0 until
    // insertMeasurement or selectColumn is called.
    m_editing = m_table.Columns.isEmpty() ? -1 : 0;
    m_active = !m_table.Columns.isEmpty();
}

void TableEditor::openNew()
{
    m_catalogue.EditIndex = -1;
    m_table = ASignalTable();
    m_table.Id = -1;
    m_table.Flags = 0;
    m_table.GroupId = 0;
    m_editing = -1;
    m_active = false;
}

bool TableEditor::isNew() const
{
    return m_catalogue.EditIndex < 0;
}

void TableEditor::selectColumn(int i)
{
    if (i < 0 || i >= m_table.Columns.size())
        return;
    m_editing = i;
    m_active = true;
}

int TableEditor::insertMeasurement()
{
    // Adding is refused only once the table already holds MaxColumns columns: with 16 columns, 16
    // > 15 returns TextTableFull; with 15 it passes.
    if (m_table.Columns.size() > ASignalTable::MaxColumns - 1)
        return TextTableFull;
    m_editing = -1;
    m_active = true;
    return 0;
}

void TableEditor::pickColour(qint32 colour)
{
    m_chosenColour = colour;
    if (m_active && m_editing >= 0 && m_editing < m_table.Columns.size())
        m_table.Columns[m_editing].Colour = colour;
}

int TableEditor::confirm(const std::optional<SignalChoice> &signal, const QString &columnName)
{
    if (!m_active)
        return 0;
    const bool adding = m_editing < 0;
    SignalChoice chosen;
    if (signal) {
        chosen = *signal;
    } else {
        // A column being added has no signal to fall back on, so without a chosen signal confirm
        // does nothing and returns 0.
        if (adding)
            return 0;
        const Cols &c = m_table.Columns[m_editing];
        chosen = {c.SignalId, c.SignalName, c.StationId};
    }
    // The name is checked before duplicates, so a nameless column with a duplicate signal reports
    // TextUpdateError.
    if (columnName.isEmpty())
        return TextUpdateError;
    // Skipping the edited column's own index lets a column be confirmed again with its unchanged
    // signal.
    for (int i = 0; i < m_table.Columns.size(); ++i)
        if (i != m_editing && m_table.Columns[i].SignalId == chosen.signalId)
            return TextDuplicateSignal;

    // The column is rebuilt from scratch, so Unit, Decimals, Flags, the limits and the extra
    // fields fall back to their defaults even when an existing column is replaced.
    Cols column;
    column.SignalId = chosen.signalId;
    column.Name = columnName;
    column.SignalName = chosen.signalName;
    column.StationId = chosen.stationId;
    column.Colour = m_chosenColour;
    if (adding) {
        if (m_table.Columns.size() >= ASignalTable::MaxColumns)
            return TextTableFull;
        m_table.Columns.append(column);
        m_editing = int(m_table.Columns.size()) - 1;
    } else {
        m_table.Columns[m_editing] = column;
    }
    return TextOk;
}

void TableEditor::deleteColumn()
{
    if (m_active && m_editing >= 0 && m_editing < m_table.Columns.size())
        m_table.Columns.removeAt(m_editing);
    // The selection stays at the same index, clamped to the new last column: deleting index 3 of 4
    // columns leaves 3 columns and selects index 2.
    m_editing = m_table.Columns.isEmpty() ? -1 : qMin(m_editing, int(m_table.Columns.size()) - 1);
    m_active = false;
}

void TableEditor::moveUp()
{
    if (m_active && m_editing > 0 && m_editing < m_table.Columns.size()) {
        m_table.Columns.swapItemsAt(m_editing, m_editing - 1);
        --m_editing;
    }
    m_active = false;
}

void TableEditor::moveDown()
{
    if (m_active && m_editing >= 0 && m_editing + 1 < m_table.Columns.size()) {
        m_table.Columns.swapItemsAt(m_editing, m_editing + 1);
        ++m_editing;
    }
    m_active = false;
}

int TableEditor::store(std::optional<qint32> groupId, const QString &name, bool changesAllowed, int autosaveInterval)
{
    if (!groupId)
        return TextGroupError;
    if (name.isEmpty())
        return TextNameError;
    m_table.Name = name;
    m_table.GroupId = *groupId;
    // Only the ChangesAllowed bit is replaced; the other flag bits of the opened table are kept.
    m_table.Flags = quint16((m_table.Flags & ~ASignalTable::ChangesAllowed) | (changesAllowed ? ASignalTable::ChangesAllowed : 0));
    // The interval is clamped to the five defined values 0..4, so 7 becomes 4 and -1 becomes 0.
    m_table.AutosaveInterval = quint8(qBound(0, autosaveInterval, 4));
    m_catalogue.storeDefinition(m_table, isNew() ? -1 : m_table.Id);
    return TextOk;
}
