#pragma once

#include <QDialog>

class ClientContext;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class TNTableForm;
class TTableEdit;

// The table selection dialog: the catalogue's tables by user group and station; load,
// change, create and delete tables. Modeless, stays on top.
class TTableSelect : public QDialog
{
    Q_OBJECT
public:
    TTableSelect(ClientContext &ctx, TNTableForm &tableForm, TTableEdit &editor, QWidget *parent = nullptr);

    // The main window's Tables button: the first time, the operator's group is chosen
    // and its tables are asked for.
    void showSelection();
    // Loads catalogue table `index` into the numeric table window over start..end and
    // asks for its data (also used for single-signal tables).
    void loadTable(int index, double start, double end);
    // Fills the table list (rebuilding the stations texts first when asked).
    void fillTableList(bool rebuildStations = false);
    // Catalogue index of the selected table, -1 when none.
    int selectedTable() const;

    QLabel *tableNameLabel, *Label1, *groupIdLabel;
    QComboBox *groupIdChoice;
    QListWidget *SubStatTable;
    QListWidget *tableList;
    QPushButton *getButton, *editButton, *newButton, *deleteButton, *Button1;
    // The delete confirmation while it is open.
    QDialog *ConfirmDialog1 = nullptr;

public slots:
    void getButtonClick();
    void editButtonClick();
    void newButtonClick();
    void deleteButtonClick();
    void applyCaptions();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillGroups();
    void fillStations();
    qint32 selectedGroupId() const;
    QString text(int index) const;

    ClientContext &m_ctx;
    TNTableForm &m_form;
    TTableEdit &m_editor;
    bool m_haveRequestedWindow = false;
    double m_requestedStart = 0, m_requestedEnd = 0;
    bool m_filling = false;
};
