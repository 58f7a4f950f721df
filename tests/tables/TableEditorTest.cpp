/*
 * Drives TableEditor against the context's table catalogue. openNew or openExisting gives a
 * working table. insertMeasurement and selectColumn choose the column being edited, and confirm
 * applies a signal and name, returning a text code. moveUp, moveDown and deleteColumn reorder the
 * working table. store checks group and name and then sends the definition through the captured
 * sender.
 */
#include "tables/TablesTestSupport.h"

#include "tables/TableEditor.h"

using namespace tablestest;

namespace {

struct Editor : Context
{
    // Created in SetUp only after Context::SetUp, because it is bound to ctx.tables.
    std::unique_ptr<TableEditor> ed;
    void SetUp() override
    {
        Context::SetUp();
        ed = std::make_unique<TableEditor>(ctx.tables);
    }
    // Builds a signal choice with the given id, the name "S<id>" and a fixed third field of 3.
    static TableEditor::SignalChoice signal(qint32 id) { return {id, QStringLiteral("S%1").arg(id), 3}; }
};

TEST_F(Editor, SixteenColumnsAtMostAndNoSignalTwice)
{
    ed->openNew();
    for (int i = 0; i < 16; ++i) {
        // While there is room, insertMeasurement returns 0 and confirm fills the new column.
        ASSERT_EQ(ed->insertMeasurement(), 0);
        ASSERT_EQ(ed->confirm(signal(100 + i), QStringLiteral("c%1").arg(i)), TableEditor::TextOk);
    }
    // The seventeenth insert is refused and the table stays at 16 columns.
    EXPECT_EQ(ed->insertMeasurement(), TableEditor::TextTableFull);
    EXPECT_EQ(ed->table().Columns.size(), 16);

    // Another column's signal is refused; a column keeps its own signal.
    ed->selectColumn(3);
    EXPECT_EQ(ed->confirm(signal(105), "x"), TableEditor::TextDuplicateSignal);
    EXPECT_EQ(ed->table().Columns[3].SignalId, 103);
    EXPECT_EQ(ed->confirm(signal(103), "renamed"), TableEditor::TextOk);
    EXPECT_EQ(ed->table().Columns[3].Name, QStringLiteral("renamed"));
    // An empty column name is refused.
    EXPECT_EQ(ed->confirm(signal(120), QString()), TableEditor::TextUpdateError);
    EXPECT_EQ(ed->table().Columns[3].SignalId, 103);
    // Nothing is sent while editing: columns change only in the working table until store.
    EXPECT_TRUE(sent.messages.isEmpty());
}

TEST_F(Editor, ConfirmingAnExistingColumnResetsWhatTheEditorDoesNotShow)
{
    // This column has non-default limits, flags and unit, so the test can show which fields
    // confirm clears.
    Cols c = column(7, "old", 2, 3, "MW");
    c.MinValue = 1;
    c.MaxValue = 9;
    c.Flags = 0x31;
    dispatch(listMessage({table(40, "t", {c, column(8, "other")}, 2, 0x01)}));
    ed->openExisting(0);
    EXPECT_EQ(ed->editingColumn(), 0);
    ed->pickColour(4);
    EXPECT_EQ(ed->table().Columns[0].Colour, 4);
    // No signal chosen: the column keeps its signal.
    EXPECT_EQ(ed->confirm(std::nullopt, "new name"), TableEditor::TextOk);
    const Cols &now = ed->table().Columns[0];
    EXPECT_EQ(now.SignalId, 7);
    EXPECT_EQ(now.StationId, 2);
    EXPECT_EQ(now.Name, QStringLiteral("new name"));
    // confirm clears unit, decimals, max value and flags but keeps signal, station, the new name
    // and the picked colour.
    EXPECT_EQ(now.Unit, QString());
    EXPECT_EQ(now.Decimals, 0);
    EXPECT_EQ(now.MaxValue, 0.f);
    EXPECT_EQ(now.Flags, 0);
    EXPECT_EQ(now.Colour, 4);
    // The catalogue's table is untouched.
    EXPECT_EQ(ctx.tables.at(0).Columns[0].Name, QStringLiteral("old"));

    // Adding without a chosen signal does nothing.
    ed->insertMeasurement();
    // Without a signal, a new column gets 0 instead of a text code and no column is added.
    EXPECT_EQ(ed->confirm(std::nullopt, "x"), 0);
    EXPECT_EQ(ed->table().Columns.size(), 2);
}

TEST_F(Editor, DeleteAndMoveKeepTheOrderRight)
{
    ed->openNew();
    for (int i = 0; i < 3; ++i) {
        ed->insertMeasurement();
        ed->confirm(signal(i), QStringLiteral("c%1").arg(i));
    }
    auto ids = [this] {
        QList<qint32> out;
        for (const Cols &c : ed->table().Columns)
            out << c.SignalId;
        return out;
    };
    ed->selectColumn(0);
    ed->moveUp();                      // at the top: nothing
    EXPECT_EQ(ids(), (QList<qint32>{0, 1, 2}));
    ed->selectColumn(0);
    ed->moveDown();
    EXPECT_EQ(ids(), (QList<qint32>{1, 0, 2}));
    // The editing column follows the moved column to index 1, and editing is no longer active
    // after the move.
    EXPECT_EQ(ed->editingColumn(), 1);
    EXPECT_FALSE(ed->editingActive());
    ed->selectColumn(2);
    ed->deleteColumn();
    EXPECT_EQ(ids(), (QList<qint32>{1, 0}));
    // Deleting the last column leaves the editing column at 1.
    EXPECT_EQ(ed->editingColumn(), 1);
}

TEST_F(Editor, StoringChecksGroupAndNameThenSendsTheDefinition)
{
    dispatch(listMessage({table(40, "t", {column(8, "other")}, 2, 0x00)}));
    ed->openExisting(0);
    // The group is checked before the name, so a missing group wins even though the name is valid.
    EXPECT_EQ(ed->store(std::nullopt, "name", true, 2), TableEditor::TextGroupError);
    EXPECT_EQ(ed->store(5, QString(), true, 2), TableEditor::TextNameError);
    EXPECT_TRUE(sent.messages.isEmpty());
    EXPECT_EQ(ed->store(5, "name", true, 2), TableEditor::TextOk);
    ASSERT_EQ(sent.messages.size(), 1);
    MessageReader r(sent.messages[0], 2);
    const ASignalTable t = readTableDefinition(r);
    EXPECT_EQ(t.Id, 40);
    EXPECT_EQ(t.GroupId, 5);
    // The table was listed with flags 0x00; passing true to store sets 0x01, and the last argument
    // becomes AutosaveInterval.
    EXPECT_EQ(t.Flags, 0x01);
    EXPECT_EQ(t.AutosaveInterval, 2);

    // A new table goes with identifier -1.
    ed->openNew();
    ed->insertMeasurement();
    ed->confirm(signal(1), "c");
    EXPECT_EQ(ed->store(0, "fresh", false, 0), TableEditor::TextOk);
    MessageReader r2(sent.messages[1], 2);
    // The second message sent carries the new table, with identifier -1.
    EXPECT_EQ(readTableDefinition(r2).Id, -1);
}

} // namespace
