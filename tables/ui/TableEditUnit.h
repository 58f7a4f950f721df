#pragma once

#include "signals/GroupUnit.h"
#include "tables/TableEditor.h"

#include <QDialog>

class ClientContext;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The table editor window: name, user group, changes permission, server autosave and
// the ordered columns, each an analog signal of a station with a column name and a
// colour. Works on its own copy (TableEditor); OK sends the definition, Cancel sends
// nothing. Modeless, stays on top.
class TTableEdit : public QDialog
{
    Q_OBJECT
public:
    explicit TTableEdit(ClientContext &ctx, QWidget *parent = nullptr);

    void OpenExisting(int catalogueIndex);
    void OpenNew();
    TableEditor &editor() { return m_editor; }

    QLabel *nameLabel, *label1, *colLabel, *subStationLabel, *measurementLabel, *stationLabel, *realNameLabel;
    QLineEdit *nameField;
    QComboBox *groupIdChoice;
    QCheckBox *CheckBox1;
    QComboBox *SaveInterval;
    QPushButton *addButton, *deleteButton, *moveUpButton, *moveDownButton;
    QListWidget *colName;
    QComboBox *stationChoice;
    QLineEdit *Edit1;
    QListWidget *aSignalChoice;
    QLineEdit *colNameField;
    QGroupBox *colourBox;
    QPushButton *PanelColor;
    QPushButton *actionButton, *okButton, *cancelButton;
    QLabel *infoField;

public slots:
    void addButtonClick();
    void actionButtonClick();
    void deleteButtonClick();
    void moveUpButtonClick();
    void moveDownButtonClick();
    void okButtonClick();
    void cancelButtonClick();
    void PanelColorClick();
    void applyCaptions();

private:
    void resetForm();
    void fillGroups(qint32 groupId, bool selectTableGroup);
    void fillColumnList(int select);
    void setColumnControlsEnabled(bool enabled);
    void selectColumn(int row);
    void stationChosen(int position);
    void signalsArrived(const QList<NameEntry> &signalList);
    void typeAhead(const QString &typed);
    void showInfo(int textIndex);
    void paintSwatch(qint32 colour);
    QString text(int index) const;

    ClientContext &m_ctx;
    TableEditor m_editor;
    qint32 m_loadedStation = -1;   // station whose signal list is loaded, -1 none
    QList<NameEntry> m_signals;
    qint32 m_pendingSignal = -1;   // signal to select when the list arrives
    bool m_filling = false;
};
