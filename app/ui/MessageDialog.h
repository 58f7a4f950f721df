#pragma once

#include "app/ServerMessages.h"
#include "app/ui/UiTexts.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class AudioUnit;
class ClientLog;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;
struct Configuration;

// A small non-modal window with one message text, the local time it was opened and a
// stripe at the left edge that flashes red and white every 800 ms. A window of its own
// in the taskbar; caption text 26.
class TMessageDlg : public QDialog
{
    Q_OBJECT
public:
    TMessageDlg(const QString &text, const QString &timeText, TextSource texts, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    bool stripeRed() const { return m_red; }

    QLabel *Label1;
    QLabel *timeLabel;
    QFrame *Panel1;
    QPushButton *okButton;
    QTimer *Timer1;

signals:
    void closed(TMessageDlg *dialog);

protected:
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;

private:
    void toggleStripe();
    void paintStripe();
    void finish();

    QString m_text;
    bool m_red = true;
    bool m_finished = false;
};

// The open message windows, one per distinct text.
class MessageWindows : public QObject, public MessageView
{
    Q_OBJECT
public:
    MessageWindows(const Configuration &config, AudioUnit &audio, ClientLog &log, TextSource texts = builtinUiText,
                   QObject *parent = nullptr);
    ~MessageWindows() override;

    // Beeps when asked; brings an open window with the same text to the front, or opens
    // a new one when ShowSystemMessages is 1.
    void showMessage(const QString &text, bool beep) override;

    // Full-screen main window: new message windows stay on top.
    void setFullScreen(bool on) { m_fullScreen = on; }
    void setTextSource(TextSource texts) { m_texts = std::move(texts); }

    QList<TMessageDlg *> windows() const { return m_windows; }
    TMessageDlg *find(const QString &text) const;

private:
    void windowClosed(TMessageDlg *dialog);

    const Configuration &m_config;
    AudioUnit &m_audio;
    ClientLog &m_log;
    TextSource m_texts;
    QList<TMessageDlg *> m_windows;
    bool m_fullScreen = false;
};
