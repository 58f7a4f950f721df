#pragma once

#include "events/ServerEventFrames.h"
#include "events/WindowParameterFile.h"

#include <QWidget>

#include <memory>

class ClientContext;
class EventRowDelegate;
class ListColumnHeader;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class TDefaultPrintDlg;
class TFormMultipleFilterSelection;
class TKvitAllDlg;
class ServerEventUnit;

// The event window: one class for the three lists, by mode letter: 'E' current events
// (dark red frame), 'H' history (dark blue), 'N' history of one object (dark green).
// The list shows the view's rows (EventFilterModel) through EventRowDelegate at the
// offsets of the column headers; the window holds no records of its own. Its size and
// column layout are kept in eventform<mode>.dat.
class TServerEventForm : public QWidget
{
    Q_OBJECT
public:
    TServerEventForm(ClientContext &ctx, ServerEventUnit &unit, ServerEventFrame &frame, QWidget *parent = nullptr);
    ~TServerEventForm() override;

    char mode() const { return m_frame.mode(); }
    ServerEventFrame &frame() { return m_frame; }

    // Controls (names as the operators' manuals use them).
    QListView *list1 = nullptr;
    ListColumnHeader *columns = nullptr;
    QComboBox *stationChoice = nullptr, *ComboBoxVoltageClass = nullptr, *ComboBoxBay = nullptr,
              *ComboBoxType = nullptr, *ComboBoxUnit = nullptr, *ComboBoxAlarm = nullptr;
    QComboBox *groupChoice = nullptr, *minPriChoice = nullptr;
    QCheckBox *minPriCheck = nullptr, *directHistory = nullptr;
    QPushButton *minPriButton = nullptr, *sortButton = nullptr;
    QLabel *LabelSortedBy = nullptr, *amountLabel = nullptr, *amountLabel2 = nullptr, *nameLabel = nullptr;
    QPushButton *kvitButton = nullptr, *kvitAllButton = nullptr, *printButton = nullptr, *soundOffButton = nullptr,
                *objHistoryButton = nullptr, *bufferButton = nullptr;
    QLineEdit *startField = nullptr, *endField = nullptr;
    QPushButton *setStartButton = nullptr, *setEndButton = nullptr, *okButton = nullptr;
    QPushButton *H_timeButton1 = nullptr, *H_timeButton4 = nullptr;
    QPushButton *timeButton1 = nullptr, *timeButton2 = nullptr, *timeButton3 = nullptr;
    TKvitAllDlg *ackAllDialog = nullptr;

    EventRowDelegate *delegate() const { return m_delegate; }
    int selectedRow() const;
    void selectRow(int row);
    // Captions from the text table.
    void applyCaptions();
    // The row painter at the current offsets (benchmarks measure one screen of it).
    void relayoutColumns();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    void layoutForMode();
    void refillChoices();
    void refreshCaption();
    void refreshRange();
    void loadParameters();
    void saveParameters();
    void placeFilterRow();
    void openMultipleSelection(EventChoice which);
    void printOrExport(int what);
    QString text(int index) const;
    QComboBox *comboFor(EventChoice which) const;
    ServerHistoryFrame *history() const;

    ClientContext &m_ctx;
    ServerEventUnit &m_unit;
    ServerEventFrame &m_frame;
    EventRowDelegate *m_delegate = nullptr;
    QFrame *m_decoration = nullptr;
    QWidget *m_filterRow = nullptr;
    QWidget *m_rangePanel = nullptr;
    TDefaultPrintDlg *m_printDialog = nullptr;
    std::unique_ptr<WindowParameterFile> m_parameters;
    bool m_filling = false;
    bool m_hidingFromFrame = false;
};
