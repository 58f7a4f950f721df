#pragma once

#include "events/EventModels.h"
#include "events/MTimer.h"
#include "output/ExportFile.h"

#include <QList>
#include <QObject>
#include <QStringList>

class ClientContext;
class ExportWriter;

// A choice list of an event window: entries, the identifiers some entries carry
// (stations, groups) and the selected entry.
struct ChoiceList
{
    QStringList texts;
    QList<qint32> ids;
    int selected = 0;

    int count() const { return int(texts.size()); }
    QString selectedText() const { return selected >= 0 && selected < count() ? texts[selected] : QString(); }
    qint32 idAt(int i) const { return i >= 0 && i < ids.size() ? ids[i] : -1; }
};

// The local filter choices of an event window.
enum class EventChoice { Station, VoltageClass, Bay, Type, Unit, Alarm };

// The current-event view: owns the current-event list (as its item models), the
// window's choice lists and local filters, subscribes to current events and
// acknowledges them. ServerHistoryFrame and ServerObjectFrame build on it. The window
// (events/ui) shows `rows()` and mirrors the choices; it calls the operations below and
// follows the signals.
class ServerEventFrame : public QObject
{
    Q_OBJECT
public:
    ServerEventFrame(ClientContext &ctx, char mode, QObject *parent = nullptr);
    ~ServerEventFrame() override;

    char mode() const { return m_mode; }
    EventListModel &model() { return m_model; }
    EventFilterModel &rows() { return m_rows; }
    LinkedListEvent &events() { return m_model.list(); }
    const LinkedListEvent &events() const { return m_model.list(); }

    // Choices of the window.
    ChoiceList &choice(EventChoice which);
    const ChoiceList &choice(EventChoice which) const { return const_cast<ServerEventFrame *>(this)->choice(which); }
    ChoiceList groupChoice;
    ChoiceList priorityChoice;
    bool exactPriority = false;
    bool needsInit = true;
    int priorityOneCount = 0;

    // Caption state the window shows.
    QString baseCaption;
    QString countLabel;
    QString caption() const;
    QString sortedByText() const;
    bool windowVisible() const { return m_visible; }

    // Records.
    void addEvent(EventPtr event);
    void removeAcknowledged(qint32 eventId);
    void setAckTime(qint32 eventId, const vantatime &time);
    void clear();
    void hideAndClear();

    // Local filters.
    void filterChanged(EventChoice which, int entry);
    // The multiple-selection dialog's answer: the chosen entries of that choice.
    void setMultipleSelection(EventChoice which, const QStringList &texts);
    QStringList filterTexts(EventChoice which) const;
    void rebuildRows();
    void showCount(int n = -1);
    void toggleSort();

    // Acknowledgement.
    bool acknowledgeRow(int row);
    // Returns the row to select next.
    int acknowledgeSelected(int selectedRow);
    // entry 0..2: priorities from entry + 2 on (exact: that priority), and priority 0;
    // entry 3: every priority from 1 and priority 0. Returns the number asked for.
    int acknowledgeByPriority(int entry, bool exact);

    // Current view: subscription and showing.
    void subscribe(int priority, int groupIndex, bool exact);
    void showCurrent(bool visible);
    // The operator closed the window.
    void windowClosedByOperator();
    // The priority choice, the exact box or the group choice changed.
    void serverFilterChanged();

    // Export: header and the lines of every passing record.
    void writeExport(ExportWriter &out, ExportForm form) const;
    void applyLanguage();
    // The window reports its visibility (shown or hidden by the window system).
    void setWindowVisible(bool visible);

signals:
    // The window is asked to show (normal state) or hide.
    void visibilityRequested(bool visible);
    // Choice lists or the caption changed: the window re-reads them.
    void choicesChanged();
    void captionChanged();
    // A row should be selected (after an acknowledgement time was set).
    void selectRowRequested(int row);
    // The multiple-selection dialog should open for this choice.
    void multipleSelectionRequested(EventChoice which);
    // Current view: subscribed (stop the event button flashing); the list became empty.
    void subscribed();
    void becameEmpty();

protected:
    QString text(int index) const;
    void resetChoices();
    void fillPriorityChoice();
    void fillGroupChoice();
    void fillStationChoice();
    void extendChoices(const Event &event);
    void applyFilter();
    void sendPackage(const QByteArray &message);
    int defaultGroupIndex() const;
    qint32 groupIdAt(int index) const;

    ClientContext &m_ctx;
    char m_mode;
    EventListModel m_model;
    EventFilterModel m_rows;
    ChoiceList m_station, m_voltageClass, m_bay, m_type, m_unit, m_alarm;
    bool m_visible = false;
};

// The history view: a time range asked for from the server; pausing holds arrivals.
class ServerHistoryFrame : public ServerEventFrame
{
    Q_OBJECT
public:
    ServerHistoryFrame(ClientContext &ctx, char mode = 'H', QObject *parent = nullptr);

    int rangeKind = 0;            // -1 free, 0 day, 3 week
    vantatime rangeStart, rangeEnd;
    const Event *lastAppended = nullptr;
    int appendedCount = 0;
    bool directHistory = false;
    bool sendEnabled = true;

    void requestHistory(int priority, int groupIndex, bool direct, bool exact);
    // The send button.
    void sendButtonClick();
    void showHistory(bool visible);
    // 'O','g' answered the time request.
    void serverTimeReceived(const vantatime &serverTime);
    void togglePause();
    QString bufferButtonText() const;
    // 'E','y' / 'E','z'.
    void endOfBatch();

    // Range editing.
    void startConfirmed(const vantatime &start);
    void endConfirmed(const vantatime &end);
    void startLeft(const vantatime &start);
    void setRangeButtons(bool dayDown, bool weekDown);

signals:
    void rangeChanged();
    void sendEnabledChanged(bool enabled);
    void bufferTextChanged();
};

// The history of one object.
class ServerObjectFrame : public ServerHistoryFrame
{
    Q_OBJECT
public:
    explicit ServerObjectFrame(ClientContext &ctx, QObject *parent = nullptr);

    int objectRange = 0;   // 0 day, 1 month, 2 year
    qint32 objectId = -1;
    QString objectName;

    void requestObjectHistory();
    void showObjectHistory(qint32 objectId, const QString &name);
    // The day, month and year buttons.
    void setObjectRange(int range);
    void objectEndConfirmed(const vantatime &end) { rangeEnd = end; emit rangeChanged(); }
};
