#pragma once

#include "app/DebugLogModel.h"

#include <QWidget>

class ClientLog;
class QCheckBox;
class QComboBox;
class QListView;
class QPushButton;

// The debug window of the diagnostics: the client log's lines as they are written, at
// a level chosen here (critical, standard or debug) whatever the file's level, with
// secrets already replaced. It watches the log only while shown.
class TDebugFrame : public QWidget
{
    Q_OBJECT
public:
    explicit TDebugFrame(ClientLog &log, QWidget *parent = nullptr);
    ~TDebugFrame() override;

    void open();
    int level() const;
    DebugLogModel &model() { return m_model; }

    QComboBox *levelCombo = nullptr;
    QCheckBox *followCheck = nullptr;
    QPushButton *clearButton = nullptr;
    QPushButton *saveButton = nullptr;
    QListView *list = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void watch(bool on);

    ClientLog &m_log;
    DebugLogModel m_model;
};
