/*
 * Builds the query dialog and keeps one result window for each open query result. The constructor
 * lays out the kind radio buttons, the filter check boxes, the five choice combos and the send
 * button. It wires the kind toggle to enableFilterBoxes, the send button to sendQuery, and the
 * query center's signals to resultOpened, resultClosing and hide. openQueryDialog refills the
 * combos from the context each time it is shown, and sendQuery packs them through choices() for
 * the query center. m_windows maps each result's key to its window and loses the entry when that
 * window is destroyed.
 */
#include "queries/ui/QueryFrameUnit.h"

#include "app/ClientContext.h"
#include "queries/QueryCenter.h"
#include "queries/ui/QueryDataFrameUnit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Qt::Window makes the frame top-level even when it has a parent, and WindowStaysOnTopHint keeps
// it above the main window.
TQueryFrame::TQueryFrame(ClientContext &ctx, Texts texts, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_ctx(ctx), m_texts(std::move(texts))
{
    setObjectName(QStringLiteral("TQueryFrame"));

    kindLabel = new QLabel(this);
    digitalCheck = new QRadioButton(this);
    digitalCheck->setObjectName(QStringLiteral("digitalCheck"));
    analogCheck = new QRadioButton(this);
    analogCheck->setObjectName(QStringLiteral("analogCheck"));
    // Both radio buttons share this parent, so Qt makes them auto-exclusive. Checking digital here
    // means exactly one of them is checked from the start.
    digitalCheck->setChecked(true);
    auto *kindRow = new QHBoxLayout;
    kindRow->addWidget(kindLabel);
    kindRow->addWidget(digitalCheck);
    kindRow->addWidget(analogCheck);
    kindRow->addStretch(1);

    filterLabel = new QLabel(this);
    auto *filters = new QGridLayout;
    filters->addWidget(filterLabel, 0, 0, 1, 2);
    for (int i = 0; i < QueryFilterBoxCount; ++i) {
        filterChecks[size_t(i)] = new QCheckBox(this);
        filterChecks[size_t(i)]->setObjectName(QStringLiteral("filter%1Check").arg(i));
        // The caption spans row 0, and box i sits at row 1 + i/2, column i%2. Boxes 0 and 1 share
        // row 1, and box 4 starts row 3.
        filters->addWidget(filterChecks[size_t(i)], 1 + i / 2, i % 2);
    }

    // Every combo gets an 18-character minimum width. With AdjustToMinimumContentsLengthWithIcon,
    // long station or group names do not widen the dialog.
    const auto combo = [this](const char *name) {
        auto *c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        c->setMinimumContentsLength(18);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        return c;
    };
    stationCombo = combo("stationCombo");
    groupCombo = combo("groupCombo");
    priorityCombo = combo("priorityCombo");
    bayCombo = combo("bayCombo");
    voltageClassCombo = combo("voltageClassCombo");
    stationLabel = new QLabel(this);
    groupLabel = new QLabel(this);
    priorityLabel = new QLabel(this);
    bayLabel = new QLabel(this);
    voltageClassLabel = new QLabel(this);
    // The form's row order (priority, group, station, bay, voltage class) is the order the
    // operator sees, not the order the fields are declared.
    auto *choicesForm = new QFormLayout;
    choicesForm->addRow(priorityLabel, priorityCombo);
    choicesForm->addRow(groupLabel, groupCombo);
    choicesForm->addRow(stationLabel, stationCombo);
    choicesForm->addRow(bayLabel, bayCombo);
    choicesForm->addRow(voltageClassLabel, voltageClassCombo);

    sendButton = new QPushButton(this);
    sendButton->setObjectName(QStringLiteral("sendButton"));
    sendButton->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(sendButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(kindRow);
    layout->addLayout(filters);
    layout->addSpacing(6);
    layout->addLayout(choicesForm);
    layout->addLayout(buttons);

    // Only digitalCheck is connected. Because the pair is exclusive, its toggled signal fires on
    // every change of kind in either direction.
    connect(digitalCheck, &QRadioButton::toggled, this, &TQueryFrame::enableFilterBoxes);
    connect(sendButton, &QPushButton::clicked, this, &TQueryFrame::sendQuery);
    connect(&ctx.queries, &QueryCenter::resultOpened, this, &TQueryFrame::resultOpened);
    connect(&ctx.queries, &QueryCenter::resultClosing, this, &TQueryFrame::resultClosing);
    // A reset in the query center hides the dialog but leaves it and its result windows alive.
    connect(&ctx.queries, &QueryCenter::queriesReset, this, &QWidget::hide);
    applyCaptions();
    // Sets the enabled state for the initial digital kind before the dialog is first shown.
    enableFilterBoxes();
}

TQueryFrame::~TQueryFrame()
{
    // Stops the query center's signals before teardown. Each window is also disconnected before it
    // is deleted, so its destroyed lambda cannot erase from m_windows while the loop walks it.
    disconnect(&m_ctx.queries, nullptr, this, nullptr);
    for (auto &[key, window] : m_windows) {
        window->disconnect(this);
        delete window;
    }
}

// With no text table set, every caption comes back as an empty string.
QString TQueryFrame::text(int index) const { return m_texts ? m_texts(index) : QString(); }

void TQueryFrame::applyCaptions()
{
    setWindowTitle(text(103));
    sendButton->setText(text(104));
    kindLabel->setText(text(104) + QLatin1Char(':'));
    filterLabel->setText(text(64));
    priorityLabel->setText(text(90) + QLatin1Char(':'));
    groupLabel->setText(text(14) + QLatin1Char(':'));
    stationLabel->setText(text(24) + QLatin1Char(':'));
    bayLabel->setText(text(201) + QLatin1Char(':'));
    voltageClassLabel->setText(text(202) + QLatin1Char(':'));
    digitalCheck->setText(text(110));
    analogCheck->setText(text(109));
    // Box i's caption, its bit in choices() and its enabled rule in enableFilterBoxes all come
    // from the same queryFilterBoxes() entry i.
    for (int i = 0; i < QueryFilterBoxCount; ++i)
        filterChecks[size_t(i)]->setText(text(queryFilterBoxes()[size_t(i)].textIndex));
}

// Any state other than analog checked counts as digital.
QueryKind TQueryFrame::kind() const { return analogCheck->isChecked() ? QueryKind::Analog : QueryKind::Digital; }

// Disabling a box does not uncheck it. choices() reads only isChecked, so a box checked under the
// other kind still adds its bit.
void TQueryFrame::enableFilterBoxes()
{
    const QueryKind k = kind();
    for (int i = 0; i < QueryFilterBoxCount; ++i)
        filterChecks[size_t(i)]->setEnabled(queryFilterBoxes()[size_t(i)].appliesTo(k));
}

void TQueryFrame::openQueryDialog()
{
    applyCaptions();
    stationCombo->clear();
    // Each station's id is stored as the item's data; choices() reads it back as stationId.
    for (const NameEntry &e : m_ctx.thestation.entries())
        stationCombo->addItem(e.name, e.id);
    stationCombo->setCurrentIndex(stationCombo->count() > 0 ? 0 : -1);

    groupCombo->clear();
    for (const NameEntry &e : m_ctx.thegroup.entries())
        groupCombo->addItem(e.name, e.id);
    const int defaultGroup = m_ctx.operatorSettings.defaultGroupIndex;
    // Example: defaultGroupIndex 5 with three groups is out of range, so index 0 is selected. With
    // no groups at all, the index is -1.
    groupCombo->setCurrentIndex(defaultGroup >= 0 && defaultGroup < groupCombo->count() ? defaultGroup
                                                                                         : (groupCombo->count() ? 0 : -1));

    // The priority items are added only on the first open. Later opens just restore the index kept
    // from the last send.
    if (priorityCombo->count() == 0)
        priorityCombo->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4 ...")});
    priorityCombo->setCurrentIndex(m_lastPriority);

    // The bay and voltage-class rows appear only for servers at or above QueryBayVersion.
    // choices() reads their current text whether they are shown or not.
    const bool withBay = m_ctx.version.serverVersionNumber >= QueryBayVersion;
    for (QWidget *w : {static_cast<QWidget *>(bayCombo), static_cast<QWidget *>(bayLabel),
                       static_cast<QWidget *>(voltageClassCombo), static_cast<QWidget *>(voltageClassLabel)})
        w->setVisible(withBay);
    if (withBay) {
        bayCombo->clear();
        // The text(8) entry comes before the names and is selected by default.
        bayCombo->addItem(text(8));
        bayCombo->addItems(m_ctx.queryFilters.bayNames);
        bayCombo->setCurrentIndex(0);
        voltageClassCombo->clear();
        voltageClassCombo->addItem(text(8));
        voltageClassCombo->addItems(m_ctx.queryFilters.voltageClassNames);
        voltageClassCombo->setCurrentIndex(0);
    }
    enableFilterBoxes();
    // Rows may have been shown or hidden just now, so the window is resized to fit them.
    adjustSize();
    show();
    raise();
    activateWindow();
}

QueryChoices TQueryFrame::choices() const
{
    QueryChoices c;
    c.kind = kind();
    // With no current item, currentData() is an invalid QVariant, and the id becomes -1.
    c.stationId = stationCombo->currentData().isValid() ? stationCombo->currentData().toInt() : -1;
    c.stationName = stationCombo->currentText();
    c.groupId = groupCombo->currentData().isValid() ? groupCombo->currentData().toInt() : -1;
    c.groupName = groupCombo->currentText();
    c.priorityIndex = priorityCombo->currentIndex();
    // Each checked box ORs its entry's bit into checkedBits. If boxes 0 and 2 carry 0x1 and 0x4,
    // their part is 0x5.
    for (int i = 0; i < QueryFilterBoxCount; ++i)
        if (filterChecks[size_t(i)]->isChecked())
            c.checkedBits |= queryFilterBoxes()[size_t(i)].bit;
    c.bayText = bayCombo->currentText();
    c.voltageClassText = voltageClassCombo->currentText();
    return c;
}

void TQueryFrame::sendQuery()
{
    // With an empty group, station or priority list, the click does nothing. The bay and
    // voltage-class combos are not checked.
    if (groupCombo->currentIndex() < 0 || stationCombo->currentIndex() < 0 || priorityCombo->currentIndex() < 0)
        return;
    // The priority is remembered only when a query actually goes out.
    m_lastPriority = priorityCombo->currentIndex();
    m_ctx.queries.sendQuery(choices());
}

void TQueryFrame::resultOpened(QueryResult *result)
{
    // The window has no parent. The frame tracks it by the result's key and deletes any that
    // remain in its destructor.
    auto *window = new TQueryDataFrame(m_ctx, *result, m_texts);
    m_windows[result->key()] = window;
    // The key is captured by value, so a window deleted elsewhere removes its own entry and leaves
    // no dangling pointer in m_windows.
    connect(window, &QObject::destroyed, this, [this, key = result->key()] { m_windows.erase(key); });
    window->show();
    window->raise();
}

void TQueryFrame::resultClosing(QueryResult *result)
{
    // Only informs the window that its result is going away; the window itself is not deleted
    // here. An unknown key is ignored.
    const auto it = m_windows.find(result->key());
    if (it != m_windows.end())
        it->second->resultGone();
}

TQueryDataFrame *TQueryFrame::resultWindow(int key) const
{
    const auto it = m_windows.find(key);
    return it == m_windows.end() ? nullptr : it->second;
}

TQueryDataFrame *TQueryFrame::lastResultWindow() const
{
    // std::map is ordered by key, so this returns the window with the highest key, whether or not
    // it was the last one opened.
    return m_windows.empty() ? nullptr : m_windows.rbegin()->second;
}

void TQueryFrame::closeEvent(QCloseEvent *event)
{
    // The dialog only hides.
    event->accept();
    // The widget, its choices and its result windows survive, so the next openQueryDialog reuses
    // them.
    hide();
}
