#pragma once

class ChartData;
class Dispatcher;
class MessageReader;
class TableCatalogue;

// The server's 'T' messages: catalogue sub-types ('i', 'l', 'r') go to the catalogue,
// data sub-types ('g', 210, 211, 'z', 'y') to the chart data; others are ignored.
// reader stands after the 'T' byte.
void handleTableMessage(MessageReader &reader, TableCatalogue &catalogue, ChartData &data);
void registerTableHandlers(Dispatcher &dispatcher, TableCatalogue &catalogue, ChartData &data);
