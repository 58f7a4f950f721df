#pragma once

#include "queries/QueryRequest.h"

#include <QWidget>

#include <array>
#include <functional>
#include <map>

class ClientContext;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QueryResult;
class TQueryDataFrame;

// The query dialog: the kind (digital or analog), the filter boxes of that kind, the
// station, group, priority, bay and voltage-class choices, and the send button. Each
// query opens a result window (TQueryDataFrame) and closes the earlier ones. The
// dialog only hides when closed; it stays on top with its own task-bar button.
//
// It also keeps the result windows: one per open result of the query center.
class TQueryFrame : public QWidget
{
    Q_OBJECT
public:
    using Texts = std::function<QString(int index)>;

    TQueryFrame(ClientContext &ctx, Texts texts, QWidget *parent = nullptr);
    ~TQueryFrame() override;

    // The main window's query button (and F4): fill the choices and show the dialog.
    void openQueryDialog();
    // The send button.
    void sendQuery();
    // The operator's choices as they stand.
    QueryChoices choices() const;
    // Captions from the text table.
    void applyCaptions();

    TQueryDataFrame *resultWindow(int key) const;
    TQueryDataFrame *lastResultWindow() const;

    QRadioButton *digitalCheck = nullptr;
    QRadioButton *analogCheck = nullptr;
    std::array<QCheckBox *, QueryFilterBoxCount> filterChecks{};
    QComboBox *stationCombo = nullptr;
    QComboBox *groupCombo = nullptr;
    QComboBox *priorityCombo = nullptr;
    QComboBox *bayCombo = nullptr;
    QComboBox *voltageClassCombo = nullptr;
    QLabel *kindLabel = nullptr;
    QLabel *filterLabel = nullptr;
    QLabel *stationLabel = nullptr;
    QLabel *groupLabel = nullptr;
    QLabel *priorityLabel = nullptr;
    QLabel *bayLabel = nullptr;
    QLabel *voltageClassLabel = nullptr;
    QPushButton *sendButton = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QueryKind kind() const;
    void enableFilterBoxes();
    void resultOpened(QueryResult *result);
    void resultClosing(QueryResult *result);
    QString text(int index) const;

    ClientContext &m_ctx;
    Texts m_texts;
    std::map<int, TQueryDataFrame *> m_windows;   // by query key
    // "4 ..." (every priority) until the operator chooses another.
    int m_lastPriority = 3;
};
