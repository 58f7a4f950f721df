#pragma once

#include "alarms/TAlarmsFrame.h"
#include "events/WindowParameterFile.h"

#include <QStyledItemDelegate>
#include <QWidget>

#include <array>
#include <memory>

class ClientContext;
class QCheckBox;
class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class TDefaultPrintDlg;
class TimeFormats;

// The x positions (relative to the list) the alarm rows are drawn at: the left edges of
// the spring-up time, station, voltage class, value and disappearance columns, the
// disappearance column's right edge, and the left edges of bay and name.
struct AlarmColumnOffsets
{
    int time = 58, station = 371, voltageClass = 438, value = 704, endTime = 826, rightEdge = 1050, bay = 505,
        name = 606;
};

// The column headers of the alarm window (C_pri, C_time, C_station, C_VoltClass, C_Bay,
// C_name, C_status, C_value) with a drag handle at the right edge of each (Button1,
// Button2, Button3, Button7, Button8, Button4, Button5, Button6). Every boundary stays
// more than 25 pixels right of the one before it (0 for the first) and more than 25
// pixels left of the next one (the panel's width for the last).
class AlarmColumnHeader : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ColumnCount = 8;
    static constexpr int Gap = 25;
    static constexpr int HandleWidth = 4;
    enum Column { Pri, Time, Station, VoltClass, Bay, Name, Status, Value };

    explicit AlarmColumnHeader(QWidget *parent = nullptr);

    void setTexts(const QStringList &texts);
    // Left edges of C_time .. C_value and the width of C_value (alarmform.dat lines 5-12).
    std::array<int, 7> lefts() const;
    int lastWidth() const { return m_lastWidth; }
    void setLayout(const std::array<int, 7> &lefts, int lastWidth);
    AlarmColumnOffsets offsets() const;
    int headerLeft(Column c) const { return m_edges[size_t(c)]; }
    int headerWidth(Column c) const;
    QLabel *header(Column c) const { return m_headers[size_t(c)]; }
    QWidget *handle(Column c) const { return m_handles[size_t(c)]; }
    // The right edge of a column moved to x; false when the gap rules refuse it.
    bool dragBoundary(Column c, int x);

    QSize sizeHint() const override;

signals:
    void columnsChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int boundary(int c) const;
    void place();

    std::array<QLabel *, ColumnCount> m_headers{};
    std::array<QWidget *, ColumnCount> m_handles{};
    std::array<int, ColumnCount> m_edges{0, 58, 371, 438, 505, 606, 704, 826};
    int m_lastWidth = 224;
    int m_dragging = -1;
};

// Paints one alarm per row: background by status bit 0x1000, the priority cell, red
// text while the alarm lasts and green once it ended, the times in the event window's
// layout, the texts clipped to their columns and a grey frame.
class AlarmRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit AlarmRowDelegate(const TimeFormats &formats, QObject *parent = nullptr);

    void setOffsets(const AlarmColumnOffsets &offsets) { m_offsets = offsets; }
    void setFontSize(int pointSize);
    int rowHeight() const { return m_rowHeight; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paintAlarm(QPainter &p, const QRect &row, const TAlarm &alarm, bool selected) const;

    static QColor background(const TAlarm &alarm);
    static QColor priorityColour(int priority);
    static QColor textColour(const TAlarm &alarm);

private:
    const TimeFormats &m_formats;
    AlarmColumnOffsets m_offsets;
    QFont m_font;
    int m_rowHeight = 16;
};

// The alarm window: the server-side filter (station, group, lowest priority, exact),
// the local filters, the alarm rows of the alarm model, the delete buttons, automatic
// deletion, object history and print/export. Its size and columns are kept in
// alarmform.dat.
class TAlarmsForm : public QWidget
{
    Q_OBJECT
public:
    TAlarmsForm(ClientContext &ctx, TAlarmsFrame &frame, QWidget *parent = nullptr);
    ~TAlarmsForm() override;

    QListView *alarmListBox1 = nullptr;
    AlarmColumnHeader *columns = nullptr;
    QComboBox *stationChoice = nullptr, *groupChoice = nullptr, *minpriChoice = nullptr;
    QCheckBox *minPriCheck = nullptr;
    QPushButton *minPriButton = nullptr;
    QComboBox *ComboBoxVoltageClass = nullptr, *ComboBoxBay = nullptr, *ComboBoxType = nullptr,
              *ComboBoxUnit = nullptr;
    QPushButton *delButton1 = nullptr, *delButton2 = nullptr, *objHistoryButton = nullptr, *printButton = nullptr;
    QCheckBox *autoDelCheckBox = nullptr;
    QLabel *amountLabel = nullptr, *amountLabel2 = nullptr;
    QLabel *stationLabel = nullptr, *groupLabel = nullptr, *filterCaption = nullptr;
    std::array<QLabel *, 4> filterLabels{};

    AlarmRowDelegate *delegate() const { return m_delegate; }
    // The alarm of the selected row, or null.
    const TAlarm *selectedAlarm() const;
    void selectRow(int row);
    void applyCaptions();
    void relayoutColumns();
    // Delete buttons (also for tests).
    void deleteSelected();
    void deleteAllNormal();
    // Print (0), CSV file (1), spreadsheet (2).
    void printOrExport(int what);
    // alarmform.dat
    void loadParameters();
    void saveParameters();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    void refillChoices();
    void refreshCount();
    void placeFilterRow();
    void openMultipleSelection(AlarmChoice which);
    QComboBox *comboFor(AlarmChoice which) const;
    QString text(int index) const;

    ClientContext &m_ctx;
    TAlarmsFrame &m_frame;
    AlarmRowDelegate *m_delegate = nullptr;
    QWidget *m_filterRow = nullptr;
    TDefaultPrintDlg *m_printDialog = nullptr;
    std::unique_ptr<WindowParameterFile> m_parameters;
    bool m_filling = false;
};
