#pragma once

#include "app/ui/UiTexts.h"
#include "signals/SignalPorts.h"

#include <QDialog>
#include <QTimer>

#include <functional>

class AOutput;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TASignal;

// The window of one analog signal: its name and place, and the requests about it
// (value from the field, measurements, information, measurement ban, object history,
// alarm boundaries, pseudo toggle); with an analog output and the control right also the
// output panel, which sets a new value under the output's lock. One per signal,
// created on the first open and kept with the signal.
class TTASignalDialog : public QDialog, public AnalogSignalDialog
{
    Q_OBJECT
public:
    TTASignalDialog(SignalWiring &wiring, TASignal &signal, TextSource texts,
                    std::function<void(QWidget *)> place = {}, QWidget *parent = nullptr);
    ~TTASignalDialog() override;

    // Open: fills the window from the signal and shows it; asks for the output's lock.
    void open();

    // AnalogSignalDialog
    bool isVisible() const override { return QDialog::isVisible(); }
    bool informationRequested() const override { return m_informationRequested; }
    void setMeasurementAllowed(bool allowed) override;
    void refreshOutputPanel(bool showResult) override;
    void setOutputPanelVisible(bool visible) override;
    void release() override;

    int signalIndex() const { return m_signalIndex; }
    // A set value that gets no result within this wait shows a time-out.
    void setResultTimeoutMs(int ms) { m_resultTimer.setInterval(ms); }

    // Controls, named as the form names them.
    QLabel *lbStation = nullptr;
    QLabel *analogInfo = nullptr;
    QPushButton *button1 = nullptr;
    QPushButton *mesButton = nullptr;
    QPushButton *infoButton = nullptr;
    QPushButton *reqButton = nullptr;
    QPushButton *logEvButton = nullptr;
    QPushButton *objHistoryButton = nullptr;
    QPushButton *alarmBoundaryConfButton = nullptr;
    QPushButton *pseudoToggleButton = nullptr;
    QPushButton *forbidButton = nullptr;

    QFrame *Panel1 = nullptr;    // output panel
    QLabel *NewFigLabel = nullptr;
    QLineEdit *NewFig = nullptr;
    QLabel *LastFigLabel = nullptr;
    QLineEdit *LastFig = nullptr;
    QLabel *attrLabel = nullptr;
    QLabel *attrText = nullptr;
    QLabel *typeText = nullptr;
    QCheckBox *CheckUseFormula = nullptr;
    QPushButton *btnApply = nullptr;
    QPushButton *btnCancel = nullptr;

    QFrame *Panel2 = nullptr;    // boundary panel
    QLineEdit *LabeledEdit4 = nullptr;   // crit. max
    QLineEdit *LabeledEdit2 = nullptr;   // alarm max
    QLineEdit *LabeledEdit1 = nullptr;   // dead band
    QLineEdit *LabeledEdit3 = nullptr;   // alarm min
    QLineEdit *LabeledEdit5 = nullptr;   // crit. min
    QPushButton *Button4 = nullptr;      // OK
    QPushButton *Button3 = nullptr;      // C

    // A typed number that does not convert: the message box (tests replace it).
    std::function<void(const QString &error)> invalidNumber;
    // The window goes away under the operator while the output was locked (lost
    // connection, schema change, the signal deleted): told with the output's name.
    std::function<void(const QString &outputName)> closedUnderLock;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void applyCaptions();
    QString text(int index) const;
    AOutput *output() const;
    bool controlRight() const;
    void showBoundaries();
    void applyBoundaries();
    void hideBoundaries();
    void apply();
    void resultTimedOut();
    void guarded(const char *tag, const std::function<void()> &action);

    SignalWiring &m_wiring;
    TASignal *m_signal;
    bool m_released = false;   // released by its signal: touches no list any more
    TextSource m_texts;
    std::function<void(QWidget *)> m_place;
    int m_signalIndex = -1;
    bool m_informationRequested = false;
    QLabel *m_boundaryLabels[5] = {};
    QTimer m_resultTimer;
};
