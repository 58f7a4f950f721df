/*
 * Modal dialog in which the operator picks several entries of a filter choice. choose() fills the
 * list through setEntries(), runs exec(), and on acceptance copies selectedTexts() into the
 * caller's list; on cancel the caller's list is left untouched. Button texts come from the lookup
 * passed in, with built-in texts when the lookup is empty.
 */
#include "events/ui/MultipleFilterSelection.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TFormMultipleFilterSelection::TFormMultipleFilterSelection(std::function<QString(int)> texts, QWidget *parent)
    : QDialog(parent), m_texts(std::move(texts))
{
    setObjectName(QStringLiteral("TFormMultipleFilterSelection"));
    setWindowTitle(QStringLiteral("Multiple Selections"));
    setModal(true);
    auto *root = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral("Filter Selections"), this);
    auto *gl = new QVBoxLayout(group);
    list = new QListWidget(group);
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    gl->addWidget(list);
    root->addWidget(group);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The lookup is asked for texts 12 and 4; an empty std::function falls back to the literal
    // texts.
    box->button(QDialogButtonBox::Ok)->setText(m_texts ? m_texts(12) : QStringLiteral("OK"));
    box->button(QDialogButtonBox::Cancel)->setText(m_texts ? m_texts(4) : QStringLiteral("Cancel"));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    root->addWidget(box);
    resize(300, 360);
}

void TFormMultipleFilterSelection::setEntries(const QStringList &entries, const QStringList &current)
{
    list->clear();
    // Skips the first and last entries; with fewer than three entries the list stays empty.
    for (int i = 1; i + 1 < entries.size(); ++i) {
        auto *item = new QListWidgetItem(entries[i], list);
        // Entries already in the filter are pre-selected, ignoring case.
        item->setSelected(current.contains(entries[i], Qt::CaseInsensitive));
    }
}

QStringList TFormMultipleFilterSelection::selectedTexts() const
{
    QStringList out;
    // The result follows list order, not the order in which items were clicked.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            out << list->item(i)->text();
    return out;
}

bool TFormMultipleFilterSelection::choose(const QStringList &entries, const QStringList &current, QStringList *selected)
{
    setEntries(entries, current);
    // selected must point to a list; it is written only when the dialog is accepted.
    if (exec() != QDialog::Accepted)
        return false;
    *selected = selectedTexts();
    return true;
}
