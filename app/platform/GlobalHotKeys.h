#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>

class QShortcut;
class QWidget;

// System-wide hot keys F4 to F8 without modifier keys: they reach the client even when
// another program has the focus.
//
// X11: the keys are grabbed on the root window of every screen (XCB passive key grab,
// also with Caps Lock and Num Lock on); a key another program already grabbed stays
// with that program, silently. Windows: RegisterHotKey with global atoms named
// "Hotkey_F4" to "Hotkey_F8". Elsewhere (Wayland, offscreen) no program may grab keys
// for itself: the keys become application-wide shortcuts of the window, working while
// the client has the focus, and that is logged once.
class GlobalHotKeys : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    enum class Backend { None, X11, Windows, ApplicationShortcuts };

    explicit GlobalHotKeys(QWidget *window);
    ~GlobalHotKeys() override;

    // functionKeys: 4 to 8. Replaces an earlier registration.
    Backend registerKeys(const QList<int> &functionKeys);
    void unregisterAll();
    Backend backend() const { return m_backend; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // F4 gives 4, ..., F8 gives 8.
    void activated(int functionKey);

private:
    bool registerX11(const QList<int> &functionKeys);
    void unregisterX11();
    bool registerWindows(const QList<int> &functionKeys);
    void unregisterWindows();
    void registerShortcuts(const QList<int> &functionKeys);

    QWidget *m_window;
    Backend m_backend = Backend::None;
    bool m_filterInstalled = false;
    QList<QShortcut *> m_shortcuts;

    struct Grab
    {
        quint32 root;
        quint8 keycode;
        int functionKey;
    };
    QList<Grab> m_grabs;                 // X11
    QList<QPair<int, int>> m_registered; // Windows: hot key id (atom), function key
};
