#pragma once

#include <QDialog>

class CAxes;
class CAxis;
class QLabel;
class QLineEdit;
class QPushButton;
class TextTable;

// The axis dialog: the limits of one value axis. Every edit applies at once: a
// minimum below the maximum sets both, anything else makes both 0 (the axis scales from
// its data); a text that is not a number turns its box red and is not applied. "Reset"
// puts back the limits the dialog opened with, "Auto" applies 0 and 0.
class TEditAxisForm : public QDialog
{
    Q_OBJECT
public:
    TEditAxisForm(CAxes &axes, CAxis &axis, const TextTable &texts, QWidget *parent = nullptr);

    QLabel *Label1, *Label2;
    QLineEdit *EditMax, *EditMin;
    QPushButton *Button1, *Button2, *Button3;

    // Parses a typed number: "." and the system separator are accepted.
    static bool parseNumber(const QString &text, double &value);

signals:
    // The limits were applied (the trend redraws).
    void applied();

private:
    void editChanged(QLineEdit *edit, double &target);
    void apply(double max, double min);
    void show(double max, double min);

    CAxes &m_axes;
    CAxis &m_axis;
    double m_max = 0, m_min = 0;
    double m_openMax = 0, m_openMin = 0;
    bool m_showing = false;
};
