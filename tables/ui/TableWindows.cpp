#include "tables/ui/TableWindows.h"

#include "app/ClientContext.h"
#include "signals/TASignalUnit.h"
#include "tables/ChartData.h"
#include "tables/ui/NGraphShowForm.h"
#include "tables/ui/NTableShowForm.h"
#include "tables/ui/TableEditUnit.h"
#include "tables/ui/TableSelectUnit.h"

TableWindows::TableWindows(ClientContext &ctx, QWidget *parent) : QObject(parent), m_ctx(ctx)
{
    m_form = new TNTableForm(ctx, parent);
    m_editor = new TTableEdit(ctx, parent);
    m_select = new TTableSelect(ctx, *m_form, *m_editor, parent);
    // The trend window: "Graph" in the table window shows it, its "Table" the other way.
    m_graph = new TNGraphForm(ctx, parent);
    m_graph->tableWindowVisible = [this] { return m_form->isVisible(); };
    connect(m_form, &TNTableForm::graphRequested, m_graph, [this] {
        m_graph->show();
        m_graph->raise();
        m_graph->activateWindow();
    });
    connect(m_graph, &TNGraphForm::tableRequested, m_form, [this] {
        m_form->show();
        m_form->raise();
        m_form->activateWindow();
    });
    ctx.liveSignals.setSignalTablePort(this);
}

TableWindows::~TableWindows()
{
    m_ctx.liveSignals.setSignalTablePort(nullptr);
}

void TableWindows::showSelection()
{
    m_select->showSelection();
}

void TableWindows::showSignalTable(const TASignal &signal)
{
    if (m_ctx.version.serverVersionNumber <= 5280000) {
        oneSignalChart(signal, 0);
        return;
    }
    const int index = m_ctx.tables.singleSignalTable(signal, m_ctx.thestation.nameOf(signal.id.stationId));
    const double end = nowDateTime() + 10.0 / 1440.0;
    m_select->loadTable(index, end - 1.0, end);
}

void TableWindows::showSignalChart(const TASignal &signal)
{
    oneSignalChart(signal, 1);
}

void TableWindows::oneSignalChart(const TASignal &signal, int mode)
{
    // The one-signal chart: the signal's own history ('W','A','s') into a table that is
    // not put into the catalogue: the last 24 hours (mode 0) or the last 60 minutes
    // (mode 1, with the progress shown as for a request). The samples come as 'g'.
    ChartData &data = m_ctx.chartData;
    data.loadTable(TableCatalogue::oneSignalChartTable(signal, m_ctx.thestation.nameOf(signal.id.stationId)));
    data.rangeRequests = false;
    const double now = nowDateTime();
    const double start = mode == 1 ? now - 1.0 / 24.0 : now - 1.0;
    m_form->SetTimeWindow(start, now);
    if (mode == 1)
        m_form->TransferStarted(start, now);
    m_form->show();
    m_graph->show();
    m_graph->raise();
    MessageWriter w{'W', 'A', 's'};
    w.writeWord(signal.index).writeByte(mode == 1 ? 1 : 0);
    m_ctx.sendPackage(w.bytes());
}
