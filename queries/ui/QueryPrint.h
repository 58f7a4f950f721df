#pragma once

#include "output/ui/DefaultPrintDialog.h"

#include <functional>

// The print dialog of one query result window: print, save as CSV or as a spreadsheet,
// addressed to the window by its query key.
class TQueryPrint : public TDefaultPrintDlg
{
    Q_OBJECT
public:
    using Action = std::function<void(int queryKey)>;
    using ExportAction = std::function<void(int queryKey, bool spreadsheet)>;

    TQueryPrint(int queryKey, QWidget *owner = nullptr) : TDefaultPrintDlg(owner), queryKey(queryKey)
    {
        setObjectName(QStringLiteral("TQueryPrint"));
    }
    void setActions(Action print, ExportAction exportQuery)
    {
        m_print = std::move(print);
        m_export = std::move(exportQuery);
    }

    const int queryKey;

protected:
    void printAction() override
    {
        if (m_print)
            m_print(queryKey);
    }
    void saveToFileAction() override
    {
        if (m_export)
            m_export(queryKey, false);
    }
    void saveToExcelAction() override
    {
        if (m_export)
            m_export(queryKey, true);
    }

private:
    Action m_print;
    ExportAction m_export;
};
