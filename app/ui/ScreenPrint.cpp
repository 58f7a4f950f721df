#include "app/ui/ScreenPrint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TScreenPrint::TScreenPrint(QWidget *parent) : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TScreenPrint"));
    auto *layout = new QVBoxLayout(this);
    infoLabel = new QLabel(this);
    infoLabel->setWordWrap(true);
    layout->addWidget(infoLabel);
    auto *buttons = new QHBoxLayout;
    printButton = new QPushButton(this);
    saveToFileButton = new QPushButton(this);
    saveToExcelButton = new QPushButton(this);
    cancelButton = new QPushButton(this);
    saveToExcelButton->hide();
    for (QPushButton *b : {printButton, saveToFileButton, saveToExcelButton, cancelButton})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    printButton->setDefault(true);

    connect(printButton, &QPushButton::clicked, this, [this] {
        hide();
        if (m_print)
            m_print();
    });
    connect(saveToFileButton, &QPushButton::clicked, this, [this] {
        hide();
        if (m_save)
            m_save();
    });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::hide);
}

void TScreenPrint::setActions(std::function<void()> print, std::function<void()> save)
{
    m_print = std::move(print);
    m_save = std::move(save);
}

void TScreenPrint::setCaptions(const QString &print, const QString &save, const QString &excel, const QString &cancel)
{
    printButton->setText(print);
    saveToFileButton->setText(save);
    saveToExcelButton->setText(excel);
    cancelButton->setText(cancel);
}
