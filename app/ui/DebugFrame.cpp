/*
 * Shows the client log live in a list: while the window is visible, its model is the log's watcher
 * at the level picked in the combo box, and hiding or destroying the window detaches it. Clear
 * empties the model; Save writes its rows through the export dialog.
 */
#include "app/ui/DebugFrame.h"

#include "output/ui/ExportDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

TDebugFrame::TDebugFrame(ClientLog &log, QWidget *parent) : QWidget(parent, Qt::Window), m_log(log)
{
    setObjectName(QStringLiteral("TDebugFrame"));
    setWindowTitle(QStringLiteral("Debug log"));
    resize(900, 500);

    levelCombo = new QComboBox(this);
    levelCombo->setObjectName(QStringLiteral("levelCombo"));
    levelCombo->addItem(QStringLiteral("Critical"), int(ClientLog::Critical));
    levelCombo->addItem(QStringLiteral("Standard"), int(ClientLog::Standard));
    levelCombo->addItem(QStringLiteral("Debug"), int(ClientLog::Debug));
    // Index 2 is the Debug entry, so the window starts at the most detailed of the three levels.
    levelCombo->setCurrentIndex(2);
    followCheck = new QCheckBox(QStringLiteral("Follow"), this);
    followCheck->setChecked(true);
    clearButton = new QPushButton(QStringLiteral("Clear"), this);
    saveButton = new QPushButton(QStringLiteral("Save..."), this);
    auto *bar = new QHBoxLayout;
    bar->addWidget(levelCombo);
    bar->addWidget(followCheck);
    bar->addStretch(1);
    bar->addWidget(clearButton);
    bar->addWidget(saveButton);

    list = new QListView(this);
    list->setObjectName(QStringLiteral("list"));
    list->setModel(&m_model);
    list->setUniformItemSizes(true);
    list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(list, 1);

    // A new level takes effect by registering the model again with it; while hidden nothing is
    // registered, and the next showing reads the combo's current value.
    connect(levelCombo, &QComboBox::currentIndexChanged, this, [this] {
        if (isVisible())
            watch(true);
    });
    connect(clearButton, &QPushButton::clicked, &m_model, &DebugLogModel::clear);
    connect(saveButton, &QPushButton::clicked, this, [this] {
        ExportRequest request;
        request.programFolder = QCoreApplication::applicationDirPath();
        // Every row's text is written in model order; the chosen export form does not change what
        // is written.
        exportList(this, request, [this](ExportWriter &w, ExportForm) {
            for (int r = 0; r < m_model.rowCount(); ++r)
                w.writeLine(m_model.lineText(r));
        });
    });
    // Following scrolls to each new line; unchecking it lets the operator read older lines while
    // more arrive.
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (followCheck->isChecked())
            list->scrollToBottom();
    });
}

// Detaching keeps the log from pointing at this window's model once it is gone.
TDebugFrame::~TDebugFrame() { watch(false); }

int TDebugFrame::level() const { return levelCombo->currentData().toInt(); }

void TDebugFrame::open()
{
    show();
    raise();
    activateWindow();
}

void TDebugFrame::watch(bool on)
{
    if (on)
        m_log.setWatcher(&m_model, level());
    else
        m_log.setWatcher(nullptr, -1);
}

void TDebugFrame::showEvent(QShowEvent *event)
{
    watch(true);
    QWidget::showEvent(event);
}

void TDebugFrame::hideEvent(QHideEvent *event)
{
    watch(false);
    QWidget::hideEvent(event);
}
