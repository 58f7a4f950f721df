#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

// Acknowledges the events of a view by priority: a range ("2, 3, 4, ..", "3, 4, ..",
// "4, ..") or one exact priority, or every event after a confirmation. Each view owns
// one, tagged with its mode letter; closing only hides it.
class TKvitAllDlg : public QDialog
{
    Q_OBJECT
public:
    using TextLookup = std::function<QString(int)>;
    // acknowledge(entry, exact): entry 0..2 a range, 3 all.
    using Acknowledge = std::function<void(int entry, bool exact)>;

    TKvitAllDlg(char mode, TextLookup texts, Acknowledge acknowledge, QWidget *parent = nullptr);

    char mode() const { return m_mode; }
    QComboBox *ComboBox1;
    QCheckBox *CheckBox1;
    QPushButton *OkBtn;
    QPushButton *CancelBtn;
    QLabel *Label1;
    QFrame *confirmPanel;
    QFrame *rangePanel;
    QLabel *Label2;
    QPushButton *ButtonOK;
    QPushButton *ButtonCancel;

    // Refills the range list and the captions; the first panel is shown.
    void prepare();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void okBtnClick();

    char m_mode;
    TextLookup m_texts;
    Acknowledge m_acknowledge;
};
