/*
 * Builds the table editor window and keeps its controls in step with a TableEditor that holds the
 * working copy of one table definition. OpenExisting or OpenNew resets the form, and the column
 * list then mirrors the editor's Columns. Picking a column selects it in the editor and fills the
 * signal panel; when another station's signals are loaded, it first asks the server for the
 * column's station. That list arrives later through signalsArrived, which selects the signal
 * remembered in m_pendingSignal. The editor's calls return a text index that showInfo puts in the
 * red info line, 0 meaning no message, and m_filling is raised around programmatic list changes so
 * the row-change handlers ignore them.
 */
#include "tables/ui/TableEditUnit.h"

#include "app/ClientContext.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The editor sends through the context, whoever owns the connection.
struct ContextSender : PackageSender
{
    explicit ContextSender(ClientContext &ctx) : ctx(ctx) {}
    void sendPackage(const QByteArray &message) override { ctx.sendPackage(message); }
    ClientContext &ctx;
};

// Reads columnColourValue's result as red in the low byte, green in the next, blue in the third;
// e.g. 0x00FF00 gives green 255.
QColor qColour(qint32 colour)
{
    const quint32 v = columnColourValue(colour);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}
} // namespace

// A modeless top-level window kept above others; the editor member is built over the context's
// table catalogue.
TTableEdit::TTableEdit(ClientContext &ctx, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_ctx(ctx), m_editor(ctx.tables)
{
    setObjectName(QStringLiteral("TableEdit"));
    setModal(false);
    resize(720, 480);

    infoField = new QLabel(this);
    infoField->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    nameLabel = new QLabel(this);
    nameField = new QLineEdit(this);
    label1 = new QLabel(this);
    groupIdChoice = new QComboBox(this);
    CheckBox1 = new QCheckBox(this);
    SaveInterval = new QComboBox(this);
    // The five entries are indices 0..4; OpenExisting clamps the table's autosave interval to that
    // range and OK passes the chosen index to the editor.
    SaveInterval->addItems({QStringLiteral("None"), QStringLiteral("3min"), QStringLiteral("1h"), QStringLiteral("24h"),
                            QStringLiteral("1month")});
    colName = new QListWidget(this);
    addButton = new QPushButton(this);
    deleteButton = new QPushButton(this);
    moveUpButton = new QPushButton(this);
    moveDownButton = new QPushButton(this);

    subStationLabel = new QLabel(this);
    stationChoice = new QComboBox(this);
    measurementLabel = new QLabel(this);
    Edit1 = new QLineEdit(this);
    aSignalChoice = new QListWidget(this);
    colLabel = new QLabel(this);
    colNameField = new QLineEdit(this);
    stationLabel = new QLabel(this);
    realNameLabel = new QLabel(this);
    // Both are filled on every column selection but kept hidden.
    stationLabel->hide();
    realNameLabel->hide();
    colourBox = new QGroupBox(QStringLiteral("Color"), this);
    PanelColor = new QPushButton(colourBox);
    PanelColor->setFixedSize(60, 24);
    PanelColor->setFlat(true);
    PanelColor->setAutoFillBackground(true);
    (new QHBoxLayout(colourBox))->addWidget(PanelColor);
    actionButton = new QPushButton(this);
    okButton = new QPushButton(this);
    cancelButton = new QPushButton(this);

    auto *root = new QVBoxLayout(this);
    root->addWidget(infoField);
    auto *head = new QGridLayout;
    head->addWidget(nameLabel, 0, 0);
    head->addWidget(nameField, 0, 1);
    head->addWidget(label1, 0, 2);
    head->addWidget(groupIdChoice, 0, 3);
    head->addWidget(CheckBox1, 1, 1);
    head->addWidget(new QLabel(QStringLiteral("Server autosave"), this), 1, 2);
    head->addWidget(SaveInterval, 1, 3);
    root->addLayout(head);
    auto *body = new QHBoxLayout;
    auto *columns = new QVBoxLayout;
    columns->addWidget(colName, 1);
    for (QPushButton *b : {addButton, deleteButton, moveUpButton, moveDownButton})
        columns->addWidget(b);
    body->addLayout(columns, 1);
    auto *panel = new QGridLayout;
    panel->addWidget(subStationLabel, 0, 0);
    panel->addWidget(stationChoice, 0, 1);
    panel->addWidget(measurementLabel, 1, 0);
    panel->addWidget(Edit1, 1, 1);
    panel->addWidget(aSignalChoice, 2, 0, 1, 2);
    panel->addWidget(colLabel, 3, 0);
    panel->addWidget(colNameField, 3, 1);
    panel->addWidget(colourBox, 4, 0);
    panel->addWidget(actionButton, 4, 1);
    body->addLayout(panel, 2);
    root->addLayout(body, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    root->addLayout(buttons);

    connect(addButton, &QPushButton::clicked, this, &TTableEdit::addButtonClick);
    connect(deleteButton, &QPushButton::clicked, this, &TTableEdit::deleteButtonClick);
    connect(moveUpButton, &QPushButton::clicked, this, &TTableEdit::moveUpButtonClick);
    connect(moveDownButton, &QPushButton::clicked, this, &TTableEdit::moveDownButtonClick);
    connect(actionButton, &QPushButton::clicked, this, &TTableEdit::actionButtonClick);
    connect(okButton, &QPushButton::clicked, this, &TTableEdit::okButtonClick);
    connect(cancelButton, &QPushButton::clicked, this, &TTableEdit::cancelButtonClick);
    connect(PanelColor, &QPushButton::clicked, this, &TTableEdit::PanelColorClick);
    // Programmatic row changes (list refills) are ignored; only the user's picks select a column
    // in the editor.
    connect(colName, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_filling)
            selectColumn(row);
    });
    connect(stationChoice, &QComboBox::activated, this, &TTableEdit::stationChosen);
    // Picking a signal copies its name into the column name field, unless the list is being
    // filled.
    connect(aSignalChoice, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_filling && row >= 0)
            colNameField->setText(aSignalChoice->item(row)->text());
    });
    connect(Edit1, &QLineEdit::textEdited, this, &TTableEdit::typeAhead);
    // The signal list requested in stationChosen comes back through this signal.
    connect(&ctx.thestation, &groupClass::stationSignalsSorted, this, &TTableEdit::signalsArrived);
    applyCaptions();
    // Column controls stay disabled until a column is picked or added.
    setColumnControlsEnabled(false);
}

QString TTableEdit::text(int index) const
{
    return m_ctx.texts.text(index);
}

void TTableEdit::applyCaptions()
{
    setWindowTitle(text(115));
    cancelButton->setText(text(4));
    // Makes the same choice as OpenExisting (120) and OpenNew (117), using the catalogue's
    // EditIndex, so refreshing captions keeps the OK label of the open mode.
    okButton->setText(m_ctx.tables.EditIndex >= 0 && isVisible() ? text(120) : text(117));
    actionButton->setText(text(174));
    colLabel->setText(text(126));
    moveDownButton->setText(text(73));
    moveUpButton->setText(text(74));
    deleteButton->setText(text(130));
    addButton->setText(text(129));
    label1->setText(text(14));
    nameLabel->setText(text(123));
    stationLabel->setText(text(24));
    subStationLabel->setText(text(24));
    realNameLabel->setText(text(9));
    measurementLabel->setText(text(27));
    CheckBox1->setText(text(176));
}

void TTableEdit::showInfo(int textIndex)
{
    // Index 0 clears the line.
    infoField->setText(textIndex ? text(textIndex) : QString());
}

void TTableEdit::paintSwatch(qint32 colour)
{
    // The palette is set as well as the style sheet because PanelColorClick reads the current
    // colour back from the palette.
    QPalette p = PanelColor->palette();
    p.setColor(QPalette::Button, qColour(colour));
    PanelColor->setPalette(p);
    PanelColor->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid gray").arg(qColour(colour).name()));
}

void TTableEdit::setColumnControlsEnabled(bool enabled)
{
    for (QWidget *w : std::initializer_list<QWidget *>{aSignalChoice, colNameField, PanelColor, actionButton, Edit1})
        w->setEnabled(enabled);
    // Enabling clears the column name, so a caller that fills the name, as selectColumn does, must
    // enable first.
    if (enabled)
        colNameField->clear();
}

void TTableEdit::resetForm()
{
    // Clearing under m_filling keeps the row-change handler from acting on the emptied list.
    m_filling = true;
    colName->clear();
    nameField->clear();
    m_filling = false;
    setColumnControlsEnabled(false);
    stationChoice->clear();
    for (const NameEntry &e : m_ctx.thestation.entries())
        stationChoice->addItem(e.name);
    // First station, or none when the list is empty.
    stationChoice->setCurrentIndex(stationChoice->count() ? 0 : -1);
    aSignalChoice->clear();
    m_signals.clear();
    // Forgetting the loaded station makes the next column selection request its station's signals
    // again.
    m_loadedStation = -1;
    showInfo(0);
}

void TTableEdit::fillGroups(qint32 groupId, bool selectTableGroup)
{
    groupIdChoice->clear();
    for (const NameEntry &e : m_ctx.thegroup.entries())
        groupIdChoice->addItem(e.name);
    const int def = m_ctx.operatorSettings.defaultGroupIndex;
    // The default group comes first, an out-of-range default leaving no group; an existing table's
    // group then overrides it when groupIndexOf is set and finds it.
    groupIdChoice->setCurrentIndex(def >= 0 && def < groupIdChoice->count() ? def : -1);
    if (selectTableGroup) {
        const int i = m_ctx.groupIndexOf ? m_ctx.groupIndexOf(groupId) : -1;
        if (i >= 0)
            groupIdChoice->setCurrentIndex(i);
    }
}

void TTableEdit::fillColumnList(int select)
{
    // Refills the list from the editor's columns without triggering selectColumn; an out-of-range
    // select leaves no row current.
    m_filling = true;
    colName->clear();
    for (const Cols &c : m_editor.table().Columns)
        colName->addItem(c.Name);
    if (select >= 0 && select < colName->count())
        colName->setCurrentRow(select);
    m_filling = false;
}

void TTableEdit::OpenExisting(int catalogueIndex)
{
    resetForm();
    m_editor.openExisting(catalogueIndex);
    const ASignalTable &t = m_editor.table();
    nameField->setText(t.Name);
    fillGroups(t.GroupId, true);
    CheckBox1->setChecked(t.Flags & ASignalTable::ChangesAllowed);
    // Keeps the index inside SaveInterval's five entries.
    SaveInterval->setCurrentIndex(qBound(0, int(t.AutosaveInterval), 4));
    fillColumnList(-1);
    okButton->setText(text(120));
    Edit1->clear();
    // The first column is loaded after the window is shown; the explicit selectColumn call covers
    // the case where setting row 0 emits no row change.
    show();
    raise();
    if (!t.Columns.isEmpty()) {
        colName->setCurrentRow(0);
        selectColumn(0);
    }
}

void TTableEdit::OpenNew()
{
    resetForm();
    m_editor.openNew();
    CheckBox1->setChecked(false);
    SaveInterval->setCurrentIndex(0);
    okButton->setText(text(117));
    fillGroups(0, false);
    Edit1->clear();
    show();
    raise();
}

void TTableEdit::selectColumn(int row)
{
    // Ignores -1 from a cleared list and rows past the editor's columns.
    if (row < 0 || row >= m_editor.table().Columns.size())
        return;
    m_editor.selectColumn(row);
    setColumnControlsEnabled(true);
    const Cols &c = m_editor.table().Columns[row];
    // The column's station, loading its signal list when it is not the one loaded.
    int position = -1;
    // A linear search by station id; with duplicate ids the last match wins.
    for (int i = 0; i < m_ctx.thestation.count(); ++i)
        if (m_ctx.thestation.idAt(i) == c.StationId)
            position = i;
    if (position >= 0) {
        stationChoice->setCurrentIndex(position);
        // Only a different station triggers a request; the wanted signal is remembered because
        // stationChosen empties the list now and signalsArrived fills it later.
        if (c.StationId != m_loadedStation) {
            m_pendingSignal = c.SignalId;
            stationChosen(position);
        }
    }
    m_filling = true;
    // Selects the signal directly when its station's list is already loaded; after a new request
    // m_signals is empty and nothing is selected here.
    for (int i = 0; i < m_signals.size(); ++i)
        if (m_signals[i].id == c.SignalId)
            aSignalChoice->setCurrentRow(i);
    m_filling = false;
    stationLabel->setText(m_ctx.thestation.nameOf(c.StationId));
    realNameLabel->setText(c.SignalName);
    // Set after setColumnControlsEnabled(true), whose clearing would otherwise wipe the name.
    colNameField->setText(c.Name);
    paintSwatch(c.Colour);
    actionButton->setText(text(174));
}

void TTableEdit::stationChosen(int position)
{
    // Position 0 and stations with a negative id send no request.
    if (position <= 0 || m_ctx.thestation.idAt(position) < 0)
        return;
    // The sender lives only for this call; the answer arrives later through stationSignalsSorted.
    ContextSender sender(m_ctx);
    m_ctx.thestation.requestStationSignals(position, 't', sender);
    m_loadedStation = m_ctx.thestation.idAt(position);
    // The old list is dropped at once so actionButtonClick cannot pair a signal of the previous
    // station with the new m_loadedStation.
    m_signals.clear();
    aSignalChoice->clear();
}

void TTableEdit::signalsArrived(const QList<NameEntry> &signalList)
{
    // Filled under m_filling so selecting the pending signal does not overwrite the column name
    // field.
    m_filling = true;
    m_signals = signalList;
    aSignalChoice->clear();
    for (const NameEntry &e : signalList)
        aSignalChoice->addItem(e.name);
    for (int i = 0; i < m_signals.size(); ++i)
        if (m_signals[i].id == m_pendingSignal)
            aSignalChoice->setCurrentRow(i);
    // The pending signal applies to one arrival only.
    m_pendingSignal = -1;
    m_filling = false;
}

void TTableEdit::typeAhead(const QString &typed)
{
    // Empty text or an empty list does nothing.
    const int n = aSignalChoice->count();
    if (n == 0 || typed.isEmpty())
        return;
    for (int k = 1; k <= n; ++k) {
        // With n = 3 the rows checked are 1, 2, then 0.
        const int i = k % n;   // from the second entry, wrapping to the first
        if (aSignalChoice->item(i)->text().startsWith(typed, Qt::CaseInsensitive)) {
            // The row is set under m_filling, so the name field is set here by hand, except that a
            // match in the first entry leaves the field as it is.
            m_filling = true;
            aSignalChoice->setCurrentRow(i);
            m_filling = false;
            if (i != 0)
                colNameField->setText(aSignalChoice->item(i)->text());
            return;
        }
    }
}

void TTableEdit::addButtonClick()
{
    // A nonzero result is the text index of a refusal; it is shown and nothing else changes.
    const int info = m_editor.insertMeasurement();
    if (info) {
        showInfo(info);
        return;
    }
    m_filling = true;
    // A blank placeholder row is appended only when the list already shows as many rows as the
    // editor has columns; the last row is then made current without calling selectColumn.
    if (colName->count() == m_editor.table().Columns.size())
        colName->addItem(QString());
    colName->setCurrentRow(colName->count() - 1);
    m_filling = false;
    setColumnControlsEnabled(true);
}

void TTableEdit::actionButtonClick()
{
    // A signal is passed only when a station's list is loaded and a valid row is picked; otherwise
    // the editor gets std::nullopt with the typed name.
    std::optional<TableEditor::SignalChoice> signal;
    const int row = aSignalChoice->currentRow();
    if (m_loadedStation >= 0 && row >= 0 && row < m_signals.size())
        signal = TableEditor::SignalChoice{m_signals[row].id, m_signals[row].name, m_loadedStation};
    const int info = m_editor.confirm(signal, colNameField->text());
    // Any result but TextOk stops here; 0 stops silently, other values are shown.
    if (info != TableEditor::TextOk) {
        if (info)
            showInfo(info);
        return;
    }
    // Labels and list are refreshed from the column the editor just stored, keeping that column
    // selected.
    const Cols &c = m_editor.table().Columns[m_editor.editingColumn()];
    stationLabel->setText(m_ctx.thestation.nameOf(c.StationId));
    realNameLabel->setText(c.SignalName);
    fillColumnList(m_editor.editingColumn());
    showInfo(TableEditor::TextOk);
}

void TTableEdit::deleteButtonClick()
{
    // After a delete or move the list is rebuilt with the editor's current column selected, but
    // the column controls stay disabled until the user picks a column, since fillColumnList does
    // not call selectColumn.
    m_editor.deleteColumn();
    fillColumnList(m_editor.editingColumn());
    setColumnControlsEnabled(false);
}

void TTableEdit::moveUpButtonClick()
{
    m_editor.moveUp();
    fillColumnList(m_editor.editingColumn());
    setColumnControlsEnabled(false);
}

void TTableEdit::moveDownButtonClick()
{
    m_editor.moveDown();
    fillColumnList(m_editor.editingColumn());
    setColumnControlsEnabled(false);
}

void TTableEdit::PanelColorClick()
{
    // The dialog starts from the swatch's palette colour, set by paintSwatch.
    const QColor current = PanelColor->palette().color(QPalette::Button);
    const QColor c = QColorDialog::getColor(current, this);
    if (!c.isValid())
        return;
    // Packs red into the low byte, green next and blue above; e.g. pure blue (0,0,255) gives
    // 0xFF0000 = 16711680.
    const qint32 value = qint32(quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16));
    // Values 1..5 would name palette entries: such a pick (all but black) is black.
    m_editor.pickColour(value >= 1 && value <= 5 ? 0 : value);
    paintSwatch(value);
}

void TTableEdit::okButtonClick()
{
    // With no group chosen the editor gets std::nullopt instead of an id.
    const int g = groupIdChoice->currentIndex();
    std::optional<qint32> group;
    if (g >= 0)
        group = m_ctx.thegroup.idAt(g);
    const int info = m_editor.store(group, nameField->text(), CheckBox1->isChecked(), SaveInterval->currentIndex());
    showInfo(info);
    // The window closes only on TextOk; any other result stays shown with the form open.
    if (info == TableEditor::TextOk)
        hide();
}

void TTableEdit::cancelButtonClick()
{
    hide();
}
