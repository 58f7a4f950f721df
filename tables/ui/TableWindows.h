#pragma once

#include "signals/SignalPorts.h"

#include <QObject>

class ClientContext;
class TNGraphForm;
class TNTableForm;
class TTableEdit;
class TTableSelect;

// The table windows of one client (selection dialog, numeric table window, editor),
// created once by the main window and shown as needed. Also the signal dialogs' way to
// the single-signal table and the one-signal chart.
class TableWindows : public QObject, public SignalTablePort
{
    Q_OBJECT
public:
    TableWindows(ClientContext &ctx, QWidget *parent);
    ~TableWindows() override;

    TTableSelect &selection() { return *m_select; }
    TNTableForm &tableForm() { return *m_form; }
    TTableEdit &editor() { return *m_editor; }
    TNGraphForm &graphForm() { return *m_graph; }

    // The main window's Tables button.
    void showSelection();

    // SignalTablePort: the measurement button (single-signal table; with servers up to
    // 5280000 the one-signal chart over 24 hours) and the chart button (the one-signal
    // chart over the last 60 minutes, shown in the numeric table window until the trend
    // window takes it over).
    void showSignalTable(const TASignal &signal) override;
    void showSignalChart(const TASignal &signal) override;

private:
    void oneSignalChart(const TASignal &signal, int mode);

    ClientContext &m_ctx;
    TNTableForm *m_form;
    TTableEdit *m_editor;
    TTableSelect *m_select;
    TNGraphForm *m_graph;
};
