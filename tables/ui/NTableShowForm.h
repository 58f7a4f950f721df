#pragma once

#include "tables/TableClassUnit.h"
#include "tables/TableGridModel.h"

#include <QHeaderView>
#include <QWidget>

class ClientContext;
class QAction;
class QCheckBox;
class QDateEdit;
class QLabel;
class QMenu;
class QMenuBar;
class QPrinter;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimeEdit;

// The grid's header: the kind of each column below, the signal heading above it,
// drawn once across all the visible columns of that signal.
class TableGridHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit TableGridHeader(QWidget *parent = nullptr);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
};

// The numeric table window: asks the server for the samples of the loaded table over
// the chosen time window, shows the transfer's progress, and lays the samples out as a
// grid (TableGridModel, a view over the sample store). Saves as CSV or spreadsheet,
// prints and previews.
class TNTableForm : public QWidget
{
    Q_OBJECT
public:
    explicit TNTableForm(ClientContext &ctx, QWidget *parent = nullptr);
    ~TNTableForm() override;

    // Sets the pickers to start..end (date-time values).
    void SetTimeWindow(double start, double end);
    // Rebuilds the columns and, with rows, the rows (only while the window is visible).
    void RebuildGrid(bool rows);
    // A transfer of start..end begins: progress from 0, the update button cancels.
    void TransferStarted(double start, double end);
    // Writes the window's options into a table definition (first column's flags).
    void storeViewState(ASignalTable &table) const;

    // The picker values as date-time values.
    double startTime() const;
    double endTime() const;

    // Saves the grid: a spreadsheet (.xlsx) or a semicolon-separated text file. False
    // (and the error shown) when it failed.
    bool saveTo(const QString &file, bool spreadsheet);
    QString lastSaveError;   // the message the last failed save showed
    // Draws the grid onto a printer (pages as needed).
    void printGrid(QPrinter *printer) const;

    TableGridModel *model() const { return m_model; }
    bool transferRunning() const;

    // Controls (the form's names).
    QLabel *lblStart, *lblEnd;
    QDateEdit *SDate, *EDate;
    QTimeEdit *STime, *ETime;
    QPushButton *btnUpdate, *btnGraph;
    QCheckBox *cMin, *cMax, *cAvg, *cVal;
    QTableView *AdvStringGrid1;
    QProgressBar *ProgressBar1;
    QPushButton *btnCancel;
    QLabel *LabelCurrent;
    QMenuBar *menuBar;
    QMenu *menuFile, *View1, *PopupMenu1;
    QAction *menuSaveAs, *menuPrint, *menuPrintPreview;
    // One action per option, in both the main menu and the popup menu.
    QAction *menuMin, *menuMax, *menuAvg, *menuVal, *menu1h, *menu24h, *menuChanges;

    double RequestedStart = 0, RequestedEnd = 0;
    double ProgressStart = 0;
    int ProgressStep = 1;
    qint32 ExpectedCount = 0;

    // The status texts.
    static QString statusOk() { return QStringLiteral("OK"); }
    static QString statusError() { return QStringLiteral("Error"); }
    static QString statusCanceled() { return QStringLiteral("Canceled"); }
    static QString statusIncomplete() { return QStringLiteral("Incomplete: the connection was lost"); }

public slots:
    void btnUpdateClick();
    void saveAsClick();
    void printClick();
    void printPreviewClick();

signals:
    // "Graph": show the trend window.
    void graphRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyCaptions();
    void applyOptionsFromTable();
    void optionsChanged(bool rows);
    TableGridModel::Options currentOptions() const;
    void showProgress(double time);
    void setExpectedCount(qint32 count, qint32 seconds);
    void samplesReceived(int n, double lastTime, bool last);
    void transferFinished();
    void transferEnded(const QString &status);
    void paintPickers();
    void storeViewStateEverywhere();
    QString text(int index) const;

    ClientContext &m_ctx;
    TableGridModel *m_model;
    bool m_countProgress = false;
    bool m_syncing = false;
};
