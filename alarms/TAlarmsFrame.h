#pragma once

#include "alarms/AlarmMessages.h"
#include "alarms/TAlarmsUnit.h"
#include "events/ServerEventFrames.h"
#include "output/ExportFile.h"
#include "signals/SignalPorts.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QObject>
#include <QAbstractProxyModel>
#include <QStringList>

#include <array>

class ClientContext;
class ExportWriter;
class MessageReader;

// The local filters of the alarm window: an alarm passes when, for every non-empty
// list, its text is one of the list's texts (whole text, case-insensitive).
struct AlarmFilter
{
    QStringList voltageClass, bay, type, unit;

    bool active() const { return !voltageClass.isEmpty() || !bay.isEmpty() || !type.isEmpty() || !unit.isEmpty(); }
    bool passes(const TAlarm &alarm) const;
    void clear() { *this = AlarmFilter(); }
};

enum class AlarmChoice { VoltageClass, Bay, Type, Unit };

// The alarm list as an item model: one row per alarm, in list order. Every change of
// the list goes through the alarm frame, which keeps the rows in step.
class AlarmListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Priority, Time, Station, VoltageClass, Bay, Name, Value, EndTime, ColumnCount };
    enum Role { RecordRole = Qt::UserRole, SortKeyRole, FlagsRole };

    AlarmListModel(const TAlarmClass &alarms, const TimeFormats &formats, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    static const TAlarm *recordOf(const QModelIndex &index);

private:
    friend class TAlarmsFrame;
    const TAlarmClass &m_alarms;
    const TimeFormats &m_formats;
};

// The rows the window shows: the alarms that pass the local filter, in list order.
// Without a filter the rows are the list's positions and every change passes through
// as it is (no per-row bookkeeping, whatever the size of the list); with a filter the
// passing positions are kept and found again after each change of the list.
class AlarmFilterModel : public QAbstractProxyModel
{
    Q_OBJECT
public:
    AlarmFilterModel(const AlarmFilter &filter, QObject *parent = nullptr);
    void setSourceModel(QAbstractItemModel *source) override;
    const TAlarm *recordAtRow(int row) const;
    // The filter changed: the rows are found again.
    void filterUpdated();

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

private:
    void rebuild();
    bool filtering() const { return m_filtering; }

    const AlarmFilter &m_filter;
    bool m_filtering = false;
    std::vector<int> m_rows;   // passing source rows, ascending (only while filtering)
};

// The alarm model of one client: the alarm list, the '@' messages, the value
// registration of alarmed signals (binding entries of kind 4), their live values and
// states, the counts, automatic deletion of alarms back in normal, the server-side
// filter and the subscription, and the local filters of the alarm window. The window
// (alarms/ui) shows `rows()`, mirrors the choices and calls the operations below.
class TAlarmsFrame : public QObject, public SignalAlarmPort
{
    Q_OBJECT
public:
    explicit TAlarmsFrame(ClientContext &ctx, QObject *parent = nullptr);
    ~TAlarmsFrame() override;

    bool needsInit = true;          // the window's server filter choices are to be filled
    bool firstSubscription = true;  // no subscription yet in this program run
    TAlarmClass alarms;
    bool addingAlarm = false;       // a just-sprung alarm's row is being added
    int lastEnded = 0;              // ended byte of the last '@','h'

    AlarmListModel &model() { return m_model; }
    AlarmFilterModel &rows() { return m_rows; }
    const TAlarm *alarmAtRow(int row) const { return m_rows.recordAtRow(row); }

    // ---- Messages ----------------------------------------------------------------------
    // One '@' message, positioned after the type byte. Parsed whole before anything
    // changes; a message cut short is logged as "EXCEPT #A01 " and changes nothing.
    void handleMessage(MessageReader &reader);
    void applyAlarmList(const std::vector<AlarmListEntry> &entries);
    void applyAlarmChange(const AlarmChange &change);

    // New alarm: its position; an existing one renewed: -1. priority -1 keeps it.
    int alarmUp(const TId &id, const vantatime &start, int priority, const vantatime *end);
    void alarmDown(qint32 signalNumber, const vantatime &time);
    // '@','p' with the ids of the group and station at those indexes (-1 for index -1).
    void subscribeAlarms(int priority, int groupIndex, bool exact, int stationIndex);
    void showAlarms(bool visible);
    // Run by every level activation: the first one of the program run, and the first one
    // after the alarm list was unloaded (lost link, another schema), subscribe.
    void firstSubscribe();
    bool deleteIfNormal(int position);
    void deleteAllNormal();
    void clearAlarms();
    int activeCount() const { return alarms.activeCount(); }
    int totalCount() const { return alarms.count(); }
    // Text 188 + " (" + active + "/" + total + ")".
    QString buttonCaption() const;
    void closeWindow() { emit closeRequested(); }

    // SignalAlarmPort
    void signalChanged(const TASignal &signal) override;
    void signalChanged(const TDSignal &signal) override;

    // ---- Server filter (the window's station, group, priority and exact controls) ------
    ChoiceList stationChoice;
    ChoiceList groupChoice;
    ChoiceList priorityChoice;
    bool exactPriority = false;
    // A control changed: the subscription with the selected entries.
    void serverFilterChanged();
    void setExactPriority(bool exact);
    // The window was hidden: lowest priority back to the last entry, exact box cleared
    // (clearing a checked box sends the subscription).
    void windowHidden();

    // ---- Local filters -------------------------------------------------------------------
    const AlarmFilter &filter() const { return m_filter; }
    ChoiceList &choice(AlarmChoice which) { return m_choices[size_t(which)]; }
    // The operator picked an entry: "All" empties the list, "Multiple..." asks for the
    // multiple selection, any other entry filters on its text.
    void filterChanged(AlarmChoice which, int entry);
    void setMultipleSelection(AlarmChoice which, const QStringList &texts);
    QStringList &filterTexts(AlarmChoice which);
    // Each choice back to "All" and "Multiple..." (the filter lists stay).
    void resetLocalChoices();

    // ---- Automatic deletion ------------------------------------------------------------
    bool autoDelete() const { return m_autoDelete; }
    // The box was clicked: kept here and written to AlarmsAutoDeleteNormal at once. False
    // (with a log line saying why) when the file could not be written.
    bool setAutoDelete(bool on);

    // ---- Other windows -------------------------------------------------------------------
    void showObjectHistory(const TAlarm &alarm);
    void showOnSchema(const TAlarm &alarm);

    // ---- Export: header and one line per alarm in list order ------------------------------
    void writeExport(ExportWriter &out, ExportForm form) const;
    QString exportHeader(ExportForm form) const;
    QString exportLine(const TAlarm &alarm, ExportForm form) const;

    QString text(int index) const;

signals:
    void visibilityRequested(bool visible);
    void closeRequested();
    // Choice lists (server or local) changed: the window re-reads them.
    void choicesChanged();
    // The counts changed: the window's count label and the main window's button.
    void countsChanged();
    void multipleSelectionRequested(AlarmChoice which);
    // A new alarm sprang up ('@','h'); the window may bring its row into view.
    void alarmSprangUp(int position);

private:
    void registerValues(TAlarm &alarm);
    void withdrawValues(const TAlarm &alarm);
    void enrich(TAlarm &alarm);
    void extendChoices(const TAlarm &alarm);
    void insertAlarm(std::unique_ptr<TAlarm> alarm, int *position);
    void rowChanged(const TAlarm &alarm);
    void updateCounts();
    void fillStationChoice(qint32 keepId);
    void fillGroupChoice(qint32 keepId);
    void fillPriorityChoice();
    int defaultGroupIndex() const;
    void unloadList();
    void playSpringUpSound(const TAlarm &alarm);
    void removeRow(TAlarm *alarm);

    // Analog and digital signals by number (verified on every hit, rebuilt on a miss when
    // the lists changed since the last build).
    const TASignal *analogSignal(qint32 number);
    const TDSignal *digitalSignal(qint32 number);
    void rebuildSignalIndex();
    template<class List>
    auto signalByNumber(const List &list, const QHash<qint32, int> &index, qint32 number) -> decltype(list.at(0));
    quint64 signalListsStamp() const;

    ClientContext &m_ctx;
    AlarmListModel m_model;
    AlarmFilter m_filter;
    AlarmFilterModel m_rows;
    std::array<ChoiceList, 4> m_choices;
    bool m_autoDelete = false;
    bool m_resubscribe = false;
    int m_bulk = 0;            // counts are announced once at the end of a bulk change
    bool m_quietRows = false;  // inside a model reset: no row signals
    QHash<qint32, int> m_analogIndex, m_digitalIndex;
    quint64 m_signalStamp = 0;
};
