#pragma once

#include "queries/QueryCenter.h"

#include <QPointer>
#include <QSortFilterProxyModel>
#include <QWidget>

#include <functional>

class ClientContext;
class QLabel;
class QPrinter;
class QPushButton;
class QTableView;
class TQueryPrint;

// One query result window: the info line (query time and description), the grid the
// server fills row by row, allow and forbid measurement, and the print dialog (print,
// CSV, spreadsheet). Its caption counts the rows. A double-click on a row shows the
// signal on the schema. The window remembers its place in "queryform.dat".
//
// Closing the window ends the result (QueryCenter::closeResult); the center closing the
// result (a new query, the session's data unloaded) closes the window.
class TQueryDataFrame : public QWidget
{
    Q_OBJECT
public:
    using Texts = std::function<QString(int index)>;

    TQueryDataFrame(ClientContext &ctx, QueryResult &result, Texts texts, QWidget *parent = nullptr);
    ~TQueryDataFrame() override;

    int queryKey() const { return m_key; }
    QueryResult *result() const { return m_result; }

    QLabel *infoLabel = nullptr;
    QTableView *grid = nullptr;
    QPushButton *allowButton = nullptr;
    QPushButton *forbidButton = nullptr;
    QPushButton *printButton = nullptr;
    TQueryPrint *printDialog = nullptr;

    // The print dialog's actions.
    bool exportQuery(bool spreadsheet, const QString &targetFile = QString());
    void printQuery(QPrinter &printer);

    // The result went away (the center closes it): the window closes without telling it.
    void resultGone();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void gridDoubleClick(const QModelIndex &index);
    QString text(int index) const;

    ClientContext &m_ctx;
    QPointer<QueryResult> m_result;
    int m_key;
    Texts m_texts;
    QSortFilterProxyModel m_proxy;
    bool m_placed = false;
};
