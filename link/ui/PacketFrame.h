#pragma once

#include "link/PacketDecoder.h"
#include "link/PacketLog.h"

#include <QWidget>

class ClientContext;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;

// The packet window of the diagnostics: every frame the link receives and sends while
// the window is open, with time, direction, message family, type bytes, length and the
// decoded fields (passwords masked as in the client log). Filters by family and
// direction; Pause freezes the list without losing frames (they wait and appear on
// resume); Export writes the shown rows to a CSV file. The last 100 000 frames are kept.
//
// Capture runs only while the window is shown: it installs its model as the context's
// frame tap when shown and removes it when hidden or closed, so the link pays nothing
// for it otherwise. The frames captured stay until Clear or the next opening's frames
// push them out of the ring.
class TPacketFrame : public QWidget
{
    Q_OBJECT
public:
    explicit TPacketFrame(ClientContext &ctx, QWidget *parent = nullptr);
    ~TPacketFrame() override;

    // The main window's "More" menu: shows the window and starts the capture.
    void open();
    bool capturing() const;

    PacketLogModel &model() { return m_model; }
    PacketFilterProxy &proxy() { return m_proxy; }

    QComboBox *familyCombo = nullptr;
    QComboBox *directionCombo = nullptr;
    QPushButton *pauseButton = nullptr;
    QPushButton *clearButton = nullptr;
    QPushButton *exportButton = nullptr;
    QCheckBox *followCheck = nullptr;
    QTableView *list = nullptr;
    QLabel *statusLabel = nullptr;

    // Writes the shown rows (a title line first) to a CSV file; false on failure.
    bool exportTo(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setCapture(bool on);
    void updateStatus();
    void rowsArrived();
    void applyFilter();
    QAbstractItemModel *shownModel() const;
    int shownSourceRow(int row) const;

    ClientContext &m_ctx;
    PacketLogModel m_model;
    PacketFilterProxy m_proxy;
    QTimer *m_statusTimer = nullptr;
};
