/*
 * Routes each server 'T' message to the catalogue or the chart data by its sub-type byte, and
 * registers that routing with the dispatcher.
 */
#include "tables/TableMessages.h"

#include "link/Dispatcher.h"
#include "link/FieldCodec.h"
#include "tables/ChartData.h"
#include "tables/TableCatalogue.h"

void handleTableMessage(MessageReader &reader, TableCatalogue &catalogue, ChartData &data)
{
    switch (reader.readByte()) {
    case 'i': catalogue.handleClear(); break;
    case 'l': catalogue.handleList(reader); break;
    case 'r': catalogue.handleRefresh(); break;
    case 'g': data.handleSamplesG(reader); break;
    case 0xD2: data.handleExpected(reader); break;
    case 0xD3: data.handleSamples211(reader); break;
    case 'z': data.handleEnd(); break;
    case 'y': data.handleFailed(); break;
    default: break;
    }
}

void registerTableHandlers(Dispatcher &dispatcher, TableCatalogue &catalogue, ChartData &data)
{
    // The lambda holds catalogue and data by reference, so both must outlive the dispatcher's
    // registered handler.
    dispatcher.registerHandler('T', [&catalogue, &data](MessageReader &r) { handleTableMessage(r, catalogue, data); });
}
