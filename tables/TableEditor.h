#pragma once

#include "tables/TableClassUnit.h"

#include <QString>

#include <optional>

class TableCatalogue;

// The table editor's state and rules, without the window: a deep copy of the table
// being edited, the column being edited, the colour picked last, and the verbs of the
// editor's buttons. Each verb returns the text-table index of the line the editor
// shows in its info field (0: none); a refused action leaves the copy unchanged.
// Nothing reaches the catalogue: storing sends the definition ('T','h') and the server
// answers with a new list.
class TableEditor
{
public:
    // Texts shown.
    static constexpr int TextOk = 12;
    static constexpr int TextUpdateError = 131;   // column without a name
    static constexpr int TextNameError = 132;
    static constexpr int TextGroupError = 133;
    static constexpr int TextDuplicateSignal = 135;
    static constexpr int TextTableFull = 180;

    // The signal chosen in the signal list, with the station whose list is loaded.
    struct SignalChoice
    {
        qint32 signalId = 0;
        QString signalName;
        qint32 stationId = 0;
    };

    explicit TableEditor(TableCatalogue &catalogue) : m_catalogue(catalogue) {}

    // Deep copy of an existing table (catalogue index given as EditIndex).
    void openExisting(int catalogueIndex);
    // An empty table with identifier -1.
    void openNew();

    const ASignalTable &table() const { return m_table; }
    bool isNew() const;
    int editingColumn() const { return m_editing; }
    bool editingActive() const { return m_active; }
    qint32 chosenColour() const { return m_chosenColour; }

    // Selecting column i for editing.
    void selectColumn(int i);
    // "Insert measurement": a new column is being added (the list shows an empty entry).
    int insertMeasurement();
    // A colour was picked: it becomes the colour of new columns and, at once, of the
    // selected column.
    void pickColour(qint32 colour);
    // "Confirm": the signal chosen (none: keep the edited column's) and the column name.
    int confirm(const std::optional<SignalChoice> &signal, const QString &columnName);
    // "Delete measurement", "move up", "move down" (then no column is being edited).
    void deleteColumn();
    void moveUp();
    void moveDown();

    // okButton: checks, fills the definition and sends it. groupId: the chosen group's
    // identifier, std::nullopt when no group is chosen. On success (TextOk) the window
    // hides.
    int store(std::optional<qint32> groupId, const QString &name, bool changesAllowed, int autosaveInterval);

private:
    TableCatalogue &m_catalogue;
    ASignalTable m_table;
    int m_editing = -1;        // column index; -1 while adding
    bool m_active = false;     // a column is being edited or added
    qint32 m_chosenColour = 0;
};
