#pragma once

#include <QPoint>
#include <QWidget>

#include "link/PackageSender.h"

#include <functional>
#include <memory>

class CAxis;
class CChart;
class CLevel;
class ClientContext;
class QAction;
class QCheckBox;
class QDateEdit;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTableWidget;
class QTimeEdit;
class QTimer;
class TrendPlot;

// The trend window: the chart of the loaded table with its bands and value axes, the
// time pickers and buttons that move through time, the signal grid with the values at
// the indicator, printing and export. Shares the engine's data with the numeric table
// window.
class TNGraphForm : public QWidget
{
    Q_OBJECT
public:
    explicit TNGraphForm(ClientContext &ctx, QWidget *parent = nullptr);
    ~TNGraphForm() override;

    // The engine, created bound to the chart on first use.
    CChart &GetEngine();
    TrendPlot &plot() { return *Chart1; }

    void RebuildSignalList();
    void Reinitialise();
    void ShowIndicatorValues(double time);
    // Redraws at once (after a zoom, a pan or new data).
    void redraw();
    // Exports: the chart as PNG or PDF, the visible data as CSV. False when it failed.
    bool exportTo(const QString &file);
    bool exportCsv(const QString &file) const;

    // Controls (the form's names).
    QLabel *lblStart, *lblEnd, *Label2;
    QDateEdit *SDate, *EDate;
    QTimeEdit *STime, *ETime;
    QPushButton *btnSet1, *Button4, *Button5, *btnTable, *Button11, *Button10, *Button9, *Button8, *btnClear;
    QWidget *PanelTop, *PanelBtm;
    QSplitter *splitter;
    TrendPlot *Chart1;
    QCheckBox *cVal, *cMax, *cAvg, *cMin;
    QTableWidget *AdvStringGrid1;
    QProgressBar *ProgressBar1;
    QMenuBar *menuBar;
    QMenu *menuFile, *Options1, *menuShow, *menuBands, *pmSignalList;
    QAction *menuPrint, *menuExport, *menuVal, *menuMax, *menuAvg, *menuMin, *menuScrolling1, *menuFollow;
    QAction *pmSelectall1, *pmHideall1, *pmMultiAxis1, *pmVal, *pmMax, *pmAvg, *pmMin;
    QTimer *TimerRT;

    bool PanelsShown = true;
    bool ButtonDown = false;
    int DownX = 0, DownY = 0;
    bool Scrolled = false;
    bool RubberBand = false;
    bool EditingTimes = false;
    int TicksSinceEdit = 0;
    bool FollowNow = true;
    // How far behind the clock a view may end and still count as showing the present.
    static constexpr double LiveReachMinutes = 10;
    int ClickedRow = -1;
    QString DateTimeFormat;
    int LastChartHeight = 0;

    // Whether the numeric table window is visible (set by the owner of both windows):
    // closing the last of the two ends the transfer and saves the view.
    std::function<bool()> tableWindowVisible;

    // One tick of TimerRT (tests call it).
    void timerTick();
    void btnSetClick();
    // Axis dialog for an axis (modal).
    void editAxis(CAxis *axis);

signals:
    // "Table": show the numeric table window.
    void tableRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void applyCaptions();
    void kindClicked(int kind, bool on);
    void setAllVisible(bool on);
    void updatePickers();
    void pickerEdited();
    void layoutChanged();
    void print();
    void exportClick();
    void chartMousePress(QMouseEvent *e);
    void chartMouseMove(QMouseEvent *e);
    void chartMouseRelease(QMouseEvent *e);
    void chartDoubleClick(QMouseEvent *e);
    void storeViewStateEverywhere();
    QString text(int index) const;
    QString timeText(double t) const;

    struct ContextSender : PackageSender
    {
        explicit ContextSender(ClientContext &ctx) : ctx(ctx) {}
        void sendPackage(const QByteArray &message) override;
        ClientContext &ctx;
    };

    ClientContext &m_ctx;
    ContextSender m_sender{m_ctx};
    std::unique_ptr<CChart> m_engine;
    bool m_syncing = false;
    // Drags on the chart.
    CAxis *m_dragAxis = nullptr;
    CLevel *m_dragLevel = nullptr;
    bool m_panning = false;      // middle button
    bool m_axisPan = false;      // shift + left
    bool m_indicatorDrag = false;
    double m_panStartMin = 0, m_panStartMax = 0;
    QPoint m_gridPress;
};
