/*
 * A modal dialog that edits one axis's upper and lower limit and applies them to the axes at once
 * after each edit, through SetLimits, emitting applied each time. The limits present when it opens
 * are kept, so the second button restores and reapplies them. The third button applies 0, 0, and
 * the first button closes with accept.
 */
#include "tables/ui/NGraphAxisSettings.h"

#include "app/language.h"
#include "tables/NGraphAxes.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <cmath>

TEditAxisForm::TEditAxisForm(CAxes &axes, CAxis &axis, const TextTable &texts, QWidget *parent)
    : QDialog(parent), m_axes(axes), m_axis(axis)
{
    setObjectName(QStringLiteral("EditAxisForm"));
    setModal(true);
    setWindowTitle(texts.text(225) + QStringLiteral(" (") + axis.Title + QLatin1Char(')'));
    Label2 = new QLabel(texts.text(127), this);
    Label1 = new QLabel(texts.text(128), this);
    EditMax = new QLineEdit(this);
    EditMin = new QLineEdit(this);
    EditMax->setObjectName(QStringLiteral("EditMax"));
    EditMin->setObjectName(QStringLiteral("EditMin"));
    Button1 = new QPushButton(texts.text(12), this);
    Button2 = new QPushButton(texts.text(223), this);
    Button3 = new QPushButton(texts.text(224), this);
    auto *grid = new QGridLayout(this);
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(EditMax, 0, 1, 1, 2);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(EditMin, 1, 1, 1, 2);
    grid->addWidget(Button2, 2, 0);
    grid->addWidget(Button3, 2, 1);
    grid->addWidget(Button1, 2, 2);

    // m_openMax and m_openMin keep the limits as opened, for the restore button.
    m_max = m_openMax = axis.MaxLimit;
    m_min = m_openMin = axis.MinLimit;
    show(m_max, m_min);

    connect(EditMax, &QLineEdit::textEdited, this, [this] { editChanged(EditMax, m_max); });
    connect(EditMin, &QLineEdit::textEdited, this, [this] { editChanged(EditMin, m_min); });
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, [this] {
        m_max = m_openMax;
        m_min = m_openMin;
        show(m_max, m_min);
        apply(m_max, m_min);
    });
    connect(Button3, &QPushButton::clicked, this, [this] { apply(0, 0); });
}

// The system decimal separator is replaced by '.', so "1,5" reads as 1.5 under a comma locale;
// infinite and NaN results are refused.
bool TEditAxisForm::parseNumber(const QString &text, double &value)
{
    QString t = text.trimmed();
    const QString sep = QLocale::system().decimalPoint();
    if (sep != QLatin1String("."))
        t.replace(sep, QLatin1String("."));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

void TEditAxisForm::show(double max, double min)
{
    // m_showing is set while the fields are filled, so editChanged ignores any edit signal during
    // that time.
    m_showing = true;
    EditMax->setText(QString::number(max, 'g', 15));
    EditMin->setText(QString::number(min, 'g', 15));
    for (QLineEdit *e : {EditMax, EditMin})
        e->setStyleSheet(QString());
    m_showing = false;
}

void TEditAxisForm::editChanged(QLineEdit *edit, double &target)
{
    if (m_showing)
        return;
    double v = 0;
    if (parseNumber(edit->text(), v)) {
        edit->setStyleSheet(QStringLiteral("background-color: white;"));
        target = v;
    } else {
        // An unreadable field turns red and its target keeps the last valid number; apply still
        // runs with the stored pair.
        edit->setStyleSheet(QStringLiteral("background-color: red;"));
    }
    apply(m_max, m_min);
}

void TEditAxisForm::apply(double max, double min)
{
    // Only a strictly ascending pair is applied: equal or reversed limits, such as max 5 and min
    // 5, send 0, 0 instead.
    if (min < max)
        m_axes.SetLimits(&m_axis, max, min);
    else
        m_axes.SetLimits(&m_axis, 0, 0);
    emit applied();
}
