/*
 * Builds the table selection window and keeps its lists in step with the context's table
 * catalogue, station list and chart data. Choosing a group asks the catalogue for that group's
 * tables; the catalogue's listChanged refills the table list, filtered by the station row, and the
 * station list refills while the window is visible. Get loads the selected table into the numeric
 * table window through loadTable, over the range chart data last asked for or a default day. Edit
 * and New hand over to the table editor window, and Delete asks for confirmation in a non-modal
 * box.
 */
#include "tables/ui/TableSelectUnit.h"

#include "app/ClientContext.h"
#include "tables/ChartData.h"
#include "tables/ui/NTableShowForm.h"
#include "tables/ui/TableEditUnit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

// A modeless top-level window kept above others; the numeric table window and the editor window
// are held by reference.
TTableSelect::TTableSelect(ClientContext &ctx, TNTableForm &tableForm, TTableEdit &editor, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_ctx(ctx), m_form(tableForm), m_editor(editor)
{
    setObjectName(QStringLiteral("TableSelect"));
    setModal(false);
    resize(640, 420);

    tableNameLabel = new QLabel(this);
    Label1 = new QLabel(this);
    groupIdLabel = new QLabel(this);
    groupIdChoice = new QComboBox(this);
    SubStatTable = new QListWidget(this);
    tableList = new QListWidget(this);
    getButton = new QPushButton(this);
    editButton = new QPushButton(this);
    newButton = new QPushButton(this);
    deleteButton = new QPushButton(this);
    Button1 = new QPushButton(this);

    auto *grid = new QGridLayout(this);
    grid->addWidget(groupIdLabel, 0, 0);
    grid->addWidget(groupIdChoice, 0, 1);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(tableNameLabel, 1, 1);
    grid->addWidget(SubStatTable, 2, 0);
    grid->addWidget(tableList, 2, 1);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(0, 1);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {getButton, editButton, newButton, deleteButton})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    grid->addLayout(buttons, 3, 0, 1, 2);

    // A group change requests that group's tables and refills both lists; m_filling suppresses
    // this while fillGroups runs.
    connect(groupIdChoice, &QComboBox::currentIndexChanged, this, [this] {
        if (m_filling)
            return;
        m_ctx.tables.requestGroup(selectedGroupId());
        fillStations();
        fillTableList();
    });
    // A new station row only refilters the table list.
    connect(SubStatTable, &QListWidget::currentRowChanged, this, [this] {
        if (!m_filling)
            fillTableList();
    });
    // A double-click loads the table as Get does.
    connect(tableList, &QListWidget::itemDoubleClicked, this, &TTableSelect::getButtonClick);
    connect(getButton, &QPushButton::clicked, this, &TTableSelect::getButtonClick);
    connect(editButton, &QPushButton::clicked, this, &TTableSelect::editButtonClick);
    connect(newButton, &QPushButton::clicked, this, &TTableSelect::newButtonClick);
    connect(deleteButton, &QPushButton::clicked, this, &TTableSelect::deleteButtonClick);
    connect(Button1, &QPushButton::clicked, this, &QDialog::close);

    // The catalogue's flag is passed on as rebuildStations.
    connect(&ctx.tables, &TableCatalogue::listChanged, this, [this](bool after) { fillTableList(after); });
    connect(&ctx.thestation, &groupClass::listChanged, this, [this] {
        if (isVisible())
            fillStations();
    });
    // Remembers the last range chart data asked for; Get reuses it until the next showEvent clears
    // the flag.
    connect(&ctx.chartData, &ChartData::rangeRequested, this, [this](double start, double end) {
        m_haveRequestedWindow = true;
        m_requestedStart = start;
        m_requestedEnd = end;
    });
    applyCaptions();
}

QString TTableSelect::text(int index) const
{
    return m_ctx.texts.text(index);
}

void TTableSelect::applyCaptions()
{
    setWindowTitle(text(114));
    tableNameLabel->setText(text(114));
    Label1->setText(text(24));
    deleteButton->setText(text(119));
    newButton->setText(text(118));
    editButton->setText(text(121));
    getButton->setText(text(122));
    groupIdLabel->setText(text(14));
    Button1->setText(text(4));
}

qint32 TTableSelect::selectedGroupId() const
{
    const int i = groupIdChoice->currentIndex();
    // -1 when no group is chosen.
    return i < 0 ? -1 : m_ctx.thegroup.idAt(i);
}

void TTableSelect::showSelection()
{
    // Only the first call fills the groups and asks for the group's tables; later calls just bring
    // the window forward.
    if (m_ctx.tables.FirstShowing) {
        m_ctx.tables.FirstShowing = false;
        fillGroups();
        m_ctx.tables.requestGroup(selectedGroupId());
    }
    show();
    raise();
    activateWindow();
}

void TTableSelect::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Each showing starts with the default Get range until chart data requests a range again.
    m_haveRequestedWindow = false;
    const bool allowed = m_ctx.operatorSettings.tableEditAllowed;
    editButton->setEnabled(allowed);
    newButton->setEnabled(allowed);
    deleteButton->setEnabled(allowed);
    applyCaptions();
    fillGroups();
    fillStations();
    fillTableList();
}

void TTableSelect::fillGroups()
{
    m_filling = true;
    groupIdChoice->clear();
    for (const NameEntry &e : m_ctx.thegroup.entries())
        groupIdChoice->addItem(e.name);
    const int def = m_ctx.operatorSettings.defaultGroupIndex;
    // The operator's default group, else the first group, else none.
    groupIdChoice->setCurrentIndex(def >= 0 && def < groupIdChoice->count() ? def : (groupIdChoice->count() ? 0 : -1));
    m_filling = false;
}

void TTableSelect::fillStations()
{
    m_filling = true;
    const int keep = SubStatTable->currentRow();
    SubStatTable->clear();
    for (const NameEntry &e : m_ctx.thestation.entries())
        SubStatTable->addItem(e.name);
    // Keeps the station row across the refill, falling back to row 0 when that row no longer
    // exists.
    SubStatTable->setCurrentRow(keep >= 0 && keep < SubStatTable->count() ? keep : 0);
    m_filling = false;
}

void TTableSelect::fillTableList(bool rebuildStations)
{
    tableList->clear();
    // Makes a station row current without the row-change handler starting another refill.
    if (SubStatTable->count() && SubStatTable->currentRow() < 0) {
        m_filling = true;
        SubStatTable->setCurrentRow(0);
        m_filling = false;
    }
    if (rebuildStations)
        m_ctx.tables.rebuildStationsText(m_ctx.thestation);
    const int row = SubStatTable->currentRow();
    // Row 0 or no row lists all tables; otherwise a table is listed when any of its columns is on
    // the station at that row. Tables with no columns are never listed, and each item keeps its
    // catalogue index in UserRole.
    const bool all = row <= 0;
    const qint32 station = all ? -1 : m_ctx.thestation.idAt(row);
    for (int i = 0; i < m_ctx.tables.count(); ++i) {
        const ASignalTable &t = m_ctx.tables.at(i);
        if (t.Columns.isEmpty())
            continue;
        bool listed = all;
        for (const Cols &c : t.Columns)
            listed = listed || c.StationId == station;
        if (!listed)
            continue;
        auto *item = new QListWidgetItem(t.Name, tableList);
        item->setData(Qt::UserRole, i);
    }
}

int TTableSelect::selectedTable() const
{
    const QListWidgetItem *item = tableList->currentItem();
    // A current item that is not selected counts as none; the stored index is also checked against
    // the catalogue's current count.
    if (!item || !item->isSelected())
        return -1;
    const int i = item->data(Qt::UserRole).toInt();
    return i < m_ctx.tables.count() ? i : -1;
}

void TTableSelect::loadTable(int index, double start, double end)
{
    if (index < 0 || index >= m_ctx.tables.count())
        return;
    ChartData &data = m_ctx.chartData;
    // The window's options are written into the open table, which is saved if changed, before the
    // new table replaces it.
    if (data.hasTable()) {
        m_form.storeViewState(data.table());
        data.saveIfChanged();
    }
    data.loadTable(m_ctx.tables.at(index));
    data.tableIndex = index;
    m_form.SetTimeWindow(start, end);
    m_form.show();
    // The request follows SetTimeWindow and show; the form's requested range is recorded after it.
    data.requestRange(start, end);
    m_ctx.tables.NewTableOpened = true;
    m_form.RequestedStart = start;
    m_form.RequestedEnd = end;
    m_form.raise();
    m_form.activateWindow();
}

void TTableSelect::getButtonClick()
{
    const int index = selectedTable();
    if (index < 0)
        return;
    double start = m_requestedStart, end = m_requestedEnd;
    if (!m_haveRequestedWindow) {
        // Dates are in days, so 10/1440 is ten minutes: the default range is the day ending ten
        // minutes from now.
        end = nowDateTime() + 10.0 / 1440.0;
        start = end - 1.0;
    }
    loadTable(index, start, end);
}

void TTableSelect::editButtonClick()
{
    int index = selectedTable();
    // With nothing selected, the first listed table is edited.
    if (index < 0 && tableList->count())
        index = tableList->item(0)->data(Qt::UserRole).toInt();
    if (index < 0)
        return;
    m_editor.OpenExisting(index);
}

void TTableSelect::newButtonClick()
{
    m_editor.OpenNew();
}

void TTableSelect::deleteButtonClick()
{
    const int index = selectedTable();
    if (index < 0)
        return;
    const ASignalTable &t = m_ctx.tables.at(index);
    // The id, not the index, is captured, since the catalogue may change while the box is open.
    const qint32 id = t.Id;
    auto *box = new QMessageBox(QMessageBox::Question, text(119),
                                text(119) + QStringLiteral(" \"") + t.Name + QStringLiteral("\"?"),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("ConfirmDialog1"));
    // Non-modal and deleted on close; ConfirmDialog1 is cleared when the box is destroyed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setModal(false);
    QPushButton *ok = box->addButton(text(12), QMessageBox::AcceptRole);
    box->addButton(text(4), QMessageBox::RejectRole);
    // OK deletes by id and refills stations and tables.
    connect(ok, &QPushButton::clicked, this, [this, id] {
        m_ctx.tables.deleteTable(id);
        fillStations();
        fillTableList();
    });
    connect(box, &QObject::destroyed, this, [this] { ConfirmDialog1 = nullptr; });
    ConfirmDialog1 = box;
    box->show();
}
