/*
 * A tool window that lists the schemas SchemaList offers. rebuild refills the list and keeps
 * m_rows, which maps each visible row to its record index, because only some records are listed.
 * The schema list's signals rebuild, hide or show the window. Choosing a row resets the
 * FlashLevels bridge and then asks the list to load that record.
 */
#include "schema/ui/SelectSchemaFormUnit.h"

#include <QKeyEvent>

#include "schema/FlashLevelsUnit.h"
#include "schema/SelectSchemaUnit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TloadSchemaForm::TloadSchemaForm(SchemaList &schemas, FlashLevels &levels, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_schemas(schemas), m_levels(levels)
{
    setObjectName(QStringLiteral("loadSchemaForm"));
    setWindowTitle(QStringLiteral("Schemas"));
    resize(179, 297);

    m_label1 = new QLabel(QStringLiteral("Select schema"), this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_selectList = new QListWidget(this);
    m_selectList->setObjectName(QStringLiteral("selectList"));
    m_loadSchemaButton = new QPushButton(QStringLiteral("Load schema"), this);
    m_loadSchemaButton->setObjectName(QStringLiteral("loadSchemaButton"));
    m_loadSchemaButton->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_label1);
    layout->addWidget(m_selectList, 1);
    layout->addWidget(m_loadSchemaButton);

    connect(m_loadSchemaButton, &QPushButton::clicked, this, &TloadSchemaForm::loadSchemaButtonClick);
    connect(m_selectList, &QListWidget::itemDoubleClicked, this, [this] { loadSchemaButtonClick(); });
    connect(&m_schemas, &SchemaList::listChanged, this, &TloadSchemaForm::rebuild);
    connect(&m_schemas, &SchemaList::hideSelection, this, &QWidget::hide);
    connect(&m_schemas, &SchemaList::selectionRequested, this, &TloadSchemaForm::showSelection);
    // Fills the list once now; later changes arrive through listChanged.
    rebuild();
}

void TloadSchemaForm::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the window, as in every dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TloadSchemaForm::retranslate(const std::function<QString(int)> &text)
{
    // Text ids 105–107 give the caption, label and button texts, in that order.
    setWindowTitle(text(105));
    m_label1->setText(text(106));
    m_loadSchemaButton->setText(text(107));
}

void TloadSchemaForm::rebuild()
{
    m_selectList->clear();
    // The rows and items are replaced together, so recordOfRow stays aligned with what the list
    // shows.
    m_rows = m_schemas.listedRecords();
    for (int index : m_rows)
        m_selectList->addItem(m_schemas.records().at(index).displayName);
}

void TloadSchemaForm::showSelection()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centres on the primary screen's available area using the current size; without a screen,
        // the window keeps its position.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
}

void TloadSchemaForm::loadSchemaButtonClick()
{
    const int record = recordOfRow(m_selectList->currentRow());
    // A current row can remain after the selection is cleared, so both a valid record and a
    // selected item are required.
    if (record < 0 || m_selectList->selectedItems().isEmpty())
        return;
    // The bridge is reset before the load, so the chosen schema starts on a fresh bridge.
    m_levels.resetBridge();
    m_schemas.loadSchema(record, true);
}
