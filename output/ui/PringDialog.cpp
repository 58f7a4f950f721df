/*
 * A modal dialog for picking a printer, black and white and landscape, together with
 * applyPrinterOptions, which carries those choices onto a QPrinter. Printer names and the current
 * index come from replaceable sources. Every showing runs prepare(), which refills the list and
 * resets the printer and colour results. Widget signals write into m_results, and
 * choosePrinterOptions copies it out after OK.
 */
#include "output/ui/PringDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

TPringDialog::TPringDialog(QWidget *parent)
    : QDialog(parent),
      Label1(new QLabel(this)),
      ListBox1(new QListWidget(this)),
      CheckBox1(new QCheckBox(this)),
      landscapebox(new QCheckBox(QStringLiteral("Landscape"), this)),
      OKBtn(new QPushButton(QStringLiteral("OK"), this)),
      CancelBtn(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("PringDialog"));
    setModal(true);
    OKBtn->setDefault(true);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ListBox1);
    layout->addWidget(CheckBox1);
    layout->addWidget(landscapebox);
    layout->addLayout(buttons);

    // These are the default sources, which setPrinterSource replaces. The current index is the
    // position of the default printer in the name list, or -1 when it is not there.
    m_namesSource = [] { return QPrinterInfo::availablePrinterNames(); };
    m_currentSource = [] {
        return int(QPrinterInfo::availablePrinterNames().indexOf(QPrinterInfo::defaultPrinterName()));
    };

    connect(ListBox1, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { m_results.printerIndex = ListBox1->row(item); });
    // While prepare() sets the pre-selection, m_preparing stops it from being recorded, so only
    // the operator's moves change printerIndex.
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_preparing)
            m_results.printerIndex = row;
    });
    // clicked fires only on user toggles and not on setChecked, so the result and the box stay in
    // step after prepare().
    connect(CheckBox1, &QCheckBox::clicked, this, [this](bool on) { m_results.blackAndWhite = on; });
    connect(landscapebox, &QCheckBox::clicked, this, [this](bool on) { m_results.landscape = on; });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TPringDialog::setPrinterSource(std::function<QStringList()> names, std::function<int()> currentIndex)
{
    m_namesSource = std::move(names);
    m_currentSource = std::move(currentIndex);
}

void TPringDialog::prepare()
{
    m_preparing = true;
    m_names = m_namesSource ? m_namesSource() : QStringList();
    ListBox1->clear();
    ListBox1->addItems(m_names);
    // Neither the landscape result nor its box is reset here, so both carry over between showings.
    m_results.printerIndex = -1;
    m_results.blackAndWhite = false;
    CheckBox1->setChecked(false);
    CheckBox1->setText(m_texts ? m_texts(160) : defaultOutputText(160));
    const int current = m_currentSource ? m_currentSource() : -1;
    // Row 0 is never pre-selected. Example: current 2 with five names highlights row 2 while
    // printerIndex stays -1.
    if (current > 0 && current < m_names.size())
        ListBox1->setCurrentRow(current);
    m_preparing = false;
}

void TPringDialog::showEvent(QShowEvent *event)
{
    prepare();
    QDialog::showEvent(event);
}

bool TPringDialog::choosePrinterOptions(const QString &title, PrinterOptions *options)
{
    Label1->setText(title);
    // options may be null; the results are then only available through results().
    const bool ok = exec() == QDialog::Accepted;
    if (ok && options)
        *options = m_results;
    return ok;
}

void applyPrinterOptions(QPrinter &printer, const PrinterOptions &options, const QStringList &printerNames)
{
    // An index out of range, -1 included, keeps the printer name; colour mode and orientation are
    // set in every case.
    if (options.printerIndex >= 0 && options.printerIndex < printerNames.size())
        printer.setPrinterName(printerNames.at(options.printerIndex));
    printer.setColorMode(options.blackAndWhite ? QPrinter::GrayScale : QPrinter::Color);
    printer.setPageOrientation(options.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}
