/*
 * Message windows with a flashing stripe, and the registry that holds them. showMessage beeps when
 * asked, then either raises the open window with the same text, or opens, centres and lists a new
 * one when ShowSystemMessages is 1. OK, Escape or the close box make a window emit closed, at most
 * once. windowClosed then drops a matching list entry and schedules that window's deletion. The
 * destructor deletes every window still listed.
 */
#include "app/ui/MessageDialog.h"

#include "app/AudioUnit.h"
#include "app/ClientLog.h"
#include "app/ReadConfUnit.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTime>
#include <QTimer>

TMessageDlg::TMessageDlg(const QString &text, const QString &timeText, TextSource texts, QWidget *parent)
    : QDialog(parent), m_text(text)
{
    setObjectName(QStringLiteral("MessageDlg"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The window does not delete itself: MessageWindows removes it with deleteLater in
    // windowClosed or delete in its destructor, so the list never points at a freed window.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setModal(false);
    setWindowTitle(texts(26));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedWidth(12);
    Panel1->setAutoFillBackground(true);
    Label1 = new QLabel(text, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    // Plain text: the message shows literally, never interpreted as rich text.
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    timeLabel = new QLabel(timeText, this);
    timeLabel->setObjectName(QStringLiteral("timeLabel"));
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);

    auto *grid = new QGridLayout(this);
    grid->addWidget(Panel1, 0, 0, 3, 1);
    grid->addWidget(Label1, 0, 1, 1, 2);
    grid->addWidget(timeLabel, 2, 1);
    grid->addWidget(okButton, 2, 2);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(1, 1);
    resize(262, 144);

    Timer1 = new QTimer(this);
    Timer1->setInterval(800);
    connect(Timer1, &QTimer::timeout, this, &TMessageDlg::toggleStripe);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    // m_red starts true, so the stripe is red from the first paint; the first timeout, 800 ms
    // later, turns it white.
    paintStripe();
    Timer1->start();
}

void TMessageDlg::toggleStripe()
{
    m_red = !m_red;
    paintStripe();
}

void TMessageDlg::paintStripe()
{
    QPalette p = Panel1->palette();
    p.setColor(QPalette::Window, m_red ? Qt::red : Qt::white);
    Panel1->setPalette(p);
}

void TMessageDlg::finish()
{
    // A close by the close box goes through QDialog::closeEvent, which can reach done as well, so
    // finish may run twice for one close. The flag lets closed go out once, and windowClosed then
    // runs once per window.
    if (m_finished)
        return;
    m_finished = true;
    Timer1->stop();
    emit closed(this);
}

void TMessageDlg::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
    finish();
}

void TMessageDlg::done(int result)
{
    QDialog::done(result);
    finish();
}

MessageWindows::MessageWindows(const Configuration &config, AudioUnit &audio, ClientLog &log, TextSource texts,
                               QObject *parent)
    : QObject(parent), m_config(config), m_audio(audio), m_log(log), m_texts(std::move(texts))
{
}

MessageWindows::~MessageWindows()
{
    // The loop runs over a copy of the list, so the windows are stepped through from that
    // snapshot.
    const QList<TMessageDlg *> windows = m_windows;
    for (TMessageDlg *w : windows) {
        try {
            // Disconnecting first means no closed signal from w reaches windowClosed while the
            // registry itself is being torn down.
            w->disconnect(this);
            delete w;
        } catch (const std::exception &e) {
            // A failing window is logged at level 0, and the loop goes on with the next one.
            m_log.log(0, QStringLiteral("EXCEPT #0072 ") + QString::fromUtf8(e.what()));
        } catch (...) {
            m_log.log(0, QStringLiteral("EXCEPT #0072 unknown error"));
        }
    }
    try {
        m_windows.clear();
    } catch (const std::exception &e) {
        m_log.log(0, QStringLiteral("EXCEPT #0073 ") + QString::fromUtf8(e.what()));
    }
}

TMessageDlg *MessageWindows::find(const QString &text) const
{
    // Linear search; with equal texts the first listed window is returned.
    for (TMessageDlg *w : m_windows)
        if (w->text() == text)
            return w;
    return nullptr;
}

void MessageWindows::showMessage(const QString &text, bool beep)
{
    // The beep comes before any other check, so it sounds even when an open window is only raised
    // or when no new window may open.
    if (beep)
        m_audio.playMessageBeep();
    if (TMessageDlg *open = find(text)) {
        // An existing window is brought forward even when ShowSystemMessages is no longer 1; that
        // setting is checked only for new windows.
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    if (m_config.ShowSystemMessages != 1)
        return;
    // The time uses the log's format, so the window's time reads like the log line of the same
    // moment. The dialog has no parent; the list owns it.
    auto *dialog = new TMessageDlg(text, QTime::currentTime().toString(m_log.timeFormat()), m_texts);
    // setFullScreen affects only windows created after it; windows already open keep their flags.
    if (m_fullScreen)
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    connect(dialog, &TMessageDlg::closed, this, &MessageWindows::windowClosed);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    m_windows.append(dialog);
    dialog->show();
}

void MessageWindows::windowClosed(TMessageDlg *dialog)
{
    // The first window with the same text leaves the list; the window itself goes.
    for (qsizetype i = 0; i < m_windows.size(); ++i) {
        if (m_windows[i]->text() == dialog->text()) {
            m_windows.removeAt(i);
            break;
        }
    }
    // deleteLater, because this runs inside the dialog's own emission from finish (in done or
    // closeEvent), and an immediate delete would free the object whose method is still running.
    dialog->deleteLater();
}
