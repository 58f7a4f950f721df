/*
 * Builds the packet window: a bar of filters and buttons above a table of captured link frames,
 * with a status line below. The table shows the log model directly, or the filter proxy over it
 * when a family or direction filter is chosen. applyFilter swaps between the two, and shownModel
 * and shownSourceRow let the status and the export read whichever one is shown. Showing the window
 * installs the model as the context's frame tap and starts a half-second status timer; hiding the
 * window or destroying it removes the tap. New rows scroll the table to the end while Follow is
 * checked and the model is not paused.
 */
#include "link/ui/PacketFrame.h"

#include "app/ClientContext.h"
#include "output/ui/ExportDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

TPacketFrame::TPacketFrame(ClientContext &ctx, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_model(&ctx.log)
{
    setObjectName(QStringLiteral("TPacketFrame"));
    setWindowTitle(QStringLiteral("Packets"));
    resize(1100, 600);

    familyCombo = new QComboBox(this);
    familyCombo->setObjectName(QStringLiteral("familyCombo"));
    // The first entry carries an empty family as its data, which applyFilter reads as no family
    // filter; more entries are added as the model reports families.
    familyCombo->addItem(QStringLiteral("All families"), QString());
    familyCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    directionCombo = new QComboBox(this);
    directionCombo->setObjectName(QStringLiteral("directionCombo"));
    // Each entry stores its direction as an int, so applyFilter can turn currentData back into the
    // enum.
    directionCombo->addItem(QStringLiteral("In and out"), int(PacketFilterProxy::Direction::Both));
    directionCombo->addItem(QStringLiteral("In <<<"), int(PacketFilterProxy::Direction::In));
    directionCombo->addItem(QStringLiteral("Out >>>"), int(PacketFilterProxy::Direction::Out));
    pauseButton = new QPushButton(QStringLiteral("Pause"), this);
    pauseButton->setObjectName(QStringLiteral("pauseButton"));
    pauseButton->setCheckable(true);
    clearButton = new QPushButton(QStringLiteral("Clear"), this);
    clearButton->setObjectName(QStringLiteral("clearButton"));
    exportButton = new QPushButton(QStringLiteral("Export..."), this);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    followCheck = new QCheckBox(QStringLiteral("Follow"), this);
    followCheck->setObjectName(QStringLiteral("followCheck"));
    followCheck->setChecked(true);
    auto *bar = new QHBoxLayout;
    bar->addWidget(familyCombo);
    bar->addWidget(directionCombo);
    bar->addWidget(pauseButton);
    bar->addWidget(followCheck);
    bar->addStretch(1);
    bar->addWidget(clearButton);
    bar->addWidget(exportButton);

    list = new QTableView(this);
    list->setObjectName(QStringLiteral("list"));
    list->setModel(&m_model);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setWordWrap(false);
    list->setAlternatingRowColors(true);
    list->verticalHeader()->hide();
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows get a fixed height of one text line plus 4 pixels.
    list->verticalHeader()->setDefaultSectionSize(QFontMetrics(list->font()).height() + 4);
    list->horizontalHeader()->setStretchLastSection(true);
    const int w = QFontMetrics(list->font()).horizontalAdvance(QLatin1Char('0'));
    // Column widths are counted in widths of the digit 0, plus 12 pixels: with a 7-pixel digit,
    // column 0 gets 7 * 8 + 12 = 68 pixels. The last column also stretches to fill the view.
    const int widths[] = {8, 13, 4, 28, 10, 6};
    for (int c = 0; c < int(std::size(widths)); ++c)
        list->setColumnWidth(c, w * widths[c] + 12);

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(list, 1);
    layout->addWidget(statusLabel);

    // Each new family adds a combo entry whose data is the raw family; the entry's text adds the
    // decoder's name when there is one, else shows the family alone.
    connect(&m_model, &PacketLogModel::familySeen, this, [this](const QString &family) {
        const QString name = PacketDecoder::familyName(family);
        familyCombo->addItem(name.isEmpty() ? family : family + QStringLiteral("  ") + name, family);
    });
    connect(familyCombo, &QComboBox::currentIndexChanged, this, &TPacketFrame::applyFilter);
    connect(directionCombo, &QComboBox::currentIndexChanged, this, &TPacketFrame::applyFilter);
    // Pausing only tells the model to hold back frames; the status is refreshed at once instead of
    // waiting for the timer.
    connect(pauseButton, &QPushButton::toggled, this, [this](bool paused) {
        m_model.setPaused(paused);
        pauseButton->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
        updateStatus();
    });
    connect(clearButton, &QPushButton::clicked, this, [this] {
        m_model.clear();
        updateStatus();
    });
    // An empty path from the file chooser ends the action without writing anything.
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString path = chooseExportFile(this, false, QStringLiteral("Export packets"));
        if (!path.isEmpty())
            exportTo(path);
    });
    // Queued so that the scroll runs after the insertion has finished and the view has taken in
    // the new rows.
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, &TPacketFrame::rowsArrived, Qt::QueuedConnection);
    // The timer refreshes the counters every 500 ms; showEvent starts it and hideEvent stops it.
    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(500);
    connect(m_statusTimer, &QTimer::timeout, this, &TPacketFrame::updateStatus);
}

// Removes the tap so that the context does not keep a pointer to this window's model once the
// window is gone.
TPacketFrame::~TPacketFrame() { setCapture(false); }

void TPacketFrame::open()
{
    show();
    raise();
    activateWindow();
}

// True only while the context's tap is this window's model.
bool TPacketFrame::capturing() const { return m_ctx.frameTap == &m_model; }

// Switching off clears the tap only when it still points at this model, so a tap set by someone
// else is left in place.
void TPacketFrame::setCapture(bool on)
{
    if (on)
        m_ctx.frameTap = &m_model;
    else if (m_ctx.frameTap == &m_model)
        m_ctx.frameTap = nullptr;
}

void TPacketFrame::showEvent(QShowEvent *event)
{
    // Capture starts before the status is drawn, so the first status line does not say "not
    // capturing".
    setCapture(true);
    m_statusTimer->start();
    updateStatus();
    QWidget::showEvent(event);
}

void TPacketFrame::hideEvent(QHideEvent *event)
{
    setCapture(false);
    m_statusTimer->stop();
    QWidget::hideEvent(event);
}

// Reads both combos and passes them to the proxy, then shows either the proxy or the bare model.
// Afterwards it follows the end again and refreshes the counts, since the number of shown rows
// changes.
void TPacketFrame::applyFilter()
{
    const QString family = familyCombo->currentData().toString();
    const auto direction = PacketFilterProxy::Direction(directionCombo->currentData().toInt());
    m_proxy.setFamily(family);
    m_proxy.setDirection(direction);
    // Without a filter the list shows the ring itself: a filter that lets everything
    // through would only keep its own copy of 100 000 row numbers up to date.
    const bool filtered = !family.isEmpty() || direction != PacketFilterProxy::Direction::Both;
    // Detaching the source when nothing is filtered stops the proxy from tracking the model's
    // inserts.
    m_proxy.setSourceModel(filtered ? &m_model : nullptr);
    list->setModel(filtered ? static_cast<QAbstractItemModel *>(&m_proxy) : &m_model);
    rowsArrived();
    updateStatus();
}

QAbstractItemModel *TPacketFrame::shownModel() const { return list->model(); }

int TPacketFrame::shownSourceRow(int row) const
{
    // With the proxy shown, row r of the view is mapped to the model's row; otherwise view rows
    // and model rows are the same.
    return list->model() == &m_proxy ? m_proxy.mapToSource(m_proxy.index(row, 0)).row() : row;
}

void TPacketFrame::rowsArrived()
{
    // Called on every insert and after each filter change; it leaves the view where the operator
    // put it when Follow is off or the model is paused.
    if (followCheck->isChecked() && !m_model.paused())
        list->scrollToBottom();
}

void TPacketFrame::updateStatus()
{
    // "Kept" counts the model's rows, "shown" the rows of whichever model the table shows, and
    // "since start" is the model's total frame count.
    QString s = QStringLiteral("%1 frames kept, %2 shown, %3 since start")
                    .arg(m_model.rowCount())
                    .arg(shownModel()->rowCount())
                    .arg(m_model.totalFrames());
    if (m_model.paused())
        s += QStringLiteral("; paused, %1 waiting").arg(m_model.pendingCount());
    if (m_model.droppedWhilePaused() > 0)
        s += QStringLiteral("; %1 dropped while paused").arg(m_model.droppedWhilePaused());
    if (!capturing())
        s += QStringLiteral("; not capturing");
    statusLabel->setText(s);
}

bool TPacketFrame::exportTo(const QString &path)
{
    ExportRequest request;
    request.targetFile = path;
    request.programFolder = QCoreApplication::applicationDirPath();
    // The lambda ignores the export form: a title line of the column headers, joined with
    // semicolons, comes first, and every later line is the model's row text.
    return exportList(this, request, [this](ExportWriter &w, ExportForm) {
        QStringList titles;
        for (int c = PacketLogModel::ColTime; c < PacketLogModel::ColumnCount; ++c)
            titles << m_model.headerData(c, Qt::Horizontal).toString();
        w.writeLine(titles.join(QLatin1Char(';')));
        // Rows are written in the shown order and under the current filter, each one mapped back
        // to the model row whose text is used.
        for (int r = 0; r < shownModel()->rowCount(); ++r)
            w.writeLine(m_model.rowText(shownSourceRow(r)));
    });
}
