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
        showSignalChart(signal);
        return;
    }
    const int index = m_ctx.tables.singleSignalTable(signal, m_ctx.thestation.nameOf(signal.id.stationId));
    const double end = nowDateTime() + 10.0 / 1440.0;
    m_select->loadTable(index, end - 1.0, end);
}

void TableWindows::showSignalChart(const TASignal &signal)
{
    // The older one-signal chart: the signal's own history ('W','A','s', mode 0) into a
    // table that is not put into the catalogue, over the last 24 hours.
    ChartData &data = m_ctx.chartData;
    data.loadTable(TableCatalogue::oneSignalChartTable(signal, m_ctx.thestation.nameOf(signal.id.stationId)));
    data.rangeRequests = false;
    const double now = nowDateTime();
    m_form->SetTimeWindow(now - 1.0, now);
    m_form->show();
    m_graph->show();
    m_graph->raise();
    MessageWriter w{'W', 'A', 's'};
    w.writeWord(signal.index).writeByte(0);
    m_ctx.sendPackage(w.bytes());
}
