/*
 * Registers function keys system-wide through the backend that the build and platform offer, and
 * reports each press as the activated signal. registerKeys first clears any earlier registration.
 * It then tries an XCB passive grab on every root window, then Windows hot keys, and otherwise
 * falls back to application-wide shortcuts on the given window. The X11 and Windows paths deliver
 * presses through nativeEventFilter, which the object installs on the application once. The
 * entries in m_grabs and m_registered are what the filter matches against and what unregisterAll
 * releases.
 */
#include "app/platform/GlobalHotKeys.h"

#include "app/ClientLog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#if defined(KORVEL_HAVE_XCB)
#include <QtGui/qguiapplication_platform.h>
#if QT_CONFIG(xcb)
// Defined only when the build has XCB and Qt's xcb support; without it registerX11 returns false
// and the Windows or shortcut path is taken.
#define KORVEL_X11_HOTKEYS 1
#include <xcb/xcb.h>
#endif
#endif

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

#ifdef KORVEL_X11_HOTKEYS
constexpr quint32 kKeysymF1 = 0xffbe;   // F4..F8 follow as 0xffc1..0xffc5

// Null when there is no application or it does not run on the xcb platform, which makes
// registerX11 fail over to the next backend.
xcb_connection_t *x11Connection()
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Keycode of the first key whose unshifted keysym is the function key, 0 when none.
quint8 keycodeOf(xcb_connection_t *c, quint32 keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    // min_keycode and max_keycode are both inclusive, hence the + 1: a range of 8 to 255 gives 248
    // keycodes, all fetched in one request.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, quint8(count)), nullptr);
    if (!reply)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
    // Keycode min_keycode + i owns the row starting at syms[i * perCode]. Every column of a row is
    // compared, and the outer loop stops at the first keycode found.
    const int perCode = reply->keysyms_per_keycode;
    quint8 found = 0;
    for (int i = 0; i < count && !found; ++i) {
        for (int k = 0; k < perCode; ++k) {
            if (syms[i * perCode + k] == keysym) {
                found = quint8(setup->min_keycode + i);
                break;
            }
        }
    }
    // XCB allocates the reply with malloc and leaves freeing it to the caller; only the keycode is
    // kept.
    free(reply);
    return found;
}

// No modifier, and the same with the lock keys (Caps Lock, Num Lock as Mod2) that the
// operator does not think of as modifiers.
const quint16 kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
#endif

// The function-local static makes the warning appear once per process, however often registerKeys
// falls back.
void logFallbackOnce()
{
    static bool logged = false;
    if (logged)
        return;
    logged = true;
    klog(1, QStringLiteral("Hot keys: platform \"%1\" has no system-wide hot keys, F4-F8 work while "
                           "the client has the focus")
                .arg(QGuiApplication::platformName()));
}

} // namespace

GlobalHotKeys::GlobalHotKeys(QWidget *window) : QObject(window), m_window(window) {}

GlobalHotKeys::~GlobalHotKeys()
{
    // Releases grabs, hot keys and shortcuts; the filter is removed only if it was installed and
    // an application still exists.
    unregisterAll();
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

GlobalHotKeys::Backend GlobalHotKeys::registerKeys(const QList<int> &functionKeys)
{
    // Everything is released first, so calling again does not leave old keys grabbed, and an empty
    // list just unregisters and returns None.
    unregisterAll();
    if (functionKeys.isEmpty())
        return m_backend;
    // The order decides the backend. registerX11 returns true whenever an X connection exists,
    // even if every key was taken, and registerWindows returns true on every Windows build.
    // Shortcuts are therefore used only when neither applies.
    if (registerX11(functionKeys))
        m_backend = Backend::X11;
    else if (registerWindows(functionKeys))
        m_backend = Backend::Windows;
    else {
        registerShortcuts(functionKeys);
        m_backend = Backend::ApplicationShortcuts;
        logFallbackOnce();
    }
    // Only the native backends need the filter; it is installed at most once for the object's
    // life, and re-registering leaves it in place.
    if ((m_backend == Backend::X11 || m_backend == Backend::Windows) && !m_filterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
    return m_backend;
}

void GlobalHotKeys::unregisterAll()
{
    unregisterX11();
    unregisterWindows();
    // The shortcuts are children of the window but are deleted here, so that a new registration
    // does not add a second set.
    qDeleteAll(m_shortcuts);
    m_shortcuts.clear();
    m_backend = Backend::None;
}

void GlobalHotKeys::registerShortcuts(const QList<int> &functionKeys)
{
    for (int fk : functionKeys) {
        // The function-key number maps to a Qt key: 4 gives Qt::Key_F1 + 3, which is Qt::Key_F4,
        // because Qt's F-key codes are consecutive.
        auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F1 + (fk - 1)), m_window);
        // ApplicationShortcut fires while any window of the client is active. With auto-repeat
        // off, holding the key gives a single activation.
        shortcut->setContext(Qt::ApplicationShortcut);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, [this, fk] { emit activated(fk); });
        m_shortcuts.append(shortcut);
    }
}

bool GlobalHotKeys::registerX11(const QList<int> &functionKeys)
{
#ifdef KORVEL_X11_HOTKEYS
    xcb_connection_t *c = x11Connection();
    if (!c)
        return false;
    // Each screen has its own root window, so every key is grabbed per root and can give one Grab
    // entry per screen.
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        const xcb_window_t root = it.data->root;
        for (int fk : functionKeys) {
            // F4 searches for keysym kKeysymF1 + 3; a key that is not in the keyboard map is
            // skipped without a log entry.
            const quint8 code = keycodeOf(c, kKeysymF1 + quint32(fk - 1));
            if (!code)
                continue;
            bool any = false;
            // X matches modifiers exactly, so a grab with no modifiers alone would miss presses
            // made while Caps Lock or Num Lock is on.
            for (quint16 mods : kLockVariants) {
                // A key taken by another program fails with BadAccess: left to it, as
                // the client has always done.
                xcb_generic_error_t *error = xcb_request_check(
                    c, xcb_grab_key_checked(c, 1, root, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
                if (error) {
                    free(error);
                    continue;
                }
                any = true;
            }
            // One granted lock variant is enough to record the grab; unregisterX11 later ungrabs
            // all four variants.
            if (any)
                m_grabs.append(Grab{root, code, fk});
            else
                klog(2, QStringLiteral("Hot key F%1 is taken by another program").arg(fk));
        }
    }
    xcb_flush(c);
    return true;
#else
    Q_UNUSED(functionKeys);
    return false;
#endif
}

void GlobalHotKeys::unregisterX11()
{
#ifdef KORVEL_X11_HOTKEYS
    if (m_grabs.isEmpty())
        return;
    // Without a connection the grabs cannot be released, but the list is cleared either way so the
    // filter stops matching them.
    if (xcb_connection_t *c = x11Connection()) {
        for (const Grab &g : std::as_const(m_grabs))
            for (quint16 mods : kLockVariants)
                xcb_ungrab_key(c, g.keycode, g.root, mods);
        xcb_flush(c);
    }
    m_grabs.clear();
#endif
}

bool GlobalHotKeys::registerWindows(const QList<int> &functionKeys)
{
#ifdef Q_OS_WIN
    // The hot keys are bound to this window handle, so WM_HOTKEY messages arrive in its queue,
    // where the native filter sees them.
    const HWND hwnd = reinterpret_cast<HWND>(m_window->winId());
    for (int fk : functionKeys) {
        const QString name = QStringLiteral("Hotkey_F%1").arg(fk);
        // The atom serves as the hot key id. It is stored with the function key so that the filter
        // and unregisterWindows can find it.
        const ATOM atom = GlobalAddAtomW(reinterpret_cast<LPCWSTR>(name.utf16()));
        // Failures (a key taken by another program) are not reported.
        RegisterHotKey(hwnd, atom, 0, VK_F1 + (fk - 1));
        m_registered.append(qMakePair(int(atom), fk));
    }
    return true;
#else
    Q_UNUSED(functionKeys);
    return false;
#endif
}

void GlobalHotKeys::unregisterWindows()
{
#ifdef Q_OS_WIN
    const HWND hwnd = reinterpret_cast<HWND>(m_window->winId());
    for (const auto &r : std::as_const(m_registered)) {
        UnregisterHotKey(hwnd, r.first);
        GlobalDeleteAtom(ATOM(r.first));
    }
#endif
    m_registered.clear();
}

bool GlobalHotKeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result)
{
    Q_UNUSED(result);
#ifdef KORVEL_X11_HOTKEYS
    // This branch acts only while grabs exist, so events that reach the filter after unregistering
    // pass through untouched.
    if (eventType == "xcb_generic_event_t" && !m_grabs.isEmpty()) {
        auto *event = static_cast<xcb_generic_event_t *>(message);
        // The top bit of response_type marks events sent by another client; masking it treats
        // those like key events from the server.
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
            auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
            for (const Grab &g : std::as_const(m_grabs)) {
                // A grabbed key is reported with the root as the event window. The first matching
                // grab wins, and returning true keeps Qt from handling the press.
                if (key->event == g.root && key->detail == g.keycode) {
                    emit activated(g.functionKey);
                    return true;
                }
            }
        } else if ((event->response_type & 0x7f) == XCB_KEY_RELEASE) {
            auto *key = reinterpret_cast<xcb_key_release_event_t *>(event);
            for (const Grab &g : std::as_const(m_grabs))
                if (key->event == g.root && key->detail == g.keycode)
                    return true;
        }
    }
#endif
#ifdef Q_OS_WIN
    if (eventType == "windows_generic_MSG") {
        const MSG *msg = static_cast<MSG *>(message);
        if (msg->message == WM_HOTKEY) {
            for (const auto &r : std::as_const(m_registered)) {
                // The wParam of WM_HOTKEY carries the id given to RegisterHotKey, which here is
                // the atom.
                if (int(msg->wParam) == r.first) {
                    emit activated(r.second);
                    return true;
                }
            }
        }
    }
#endif
    // Marks the parameters as used for builds where neither native branch is compiled.
    Q_UNUSED(eventType);
    Q_UNUSED(message);
    return false;
}
