// The control family ('W','C': list, definitions, states and command results, lock
// answers and grants, ban lists) with the digital state updates that report execution
// ('W','D','a'), interleaved with the operator's verbs (request, take and release the
// lock, command, close), through the dispatcher into the control commands of a client
// with a plant loaded. No input may crash, and the safety rules hold whatever the
// server sends: a command goes out only for an open control whose lock this client was
// granted, never in read-only viewing and never while one awaits its result; dialogs are
// only told about controls that still exist. Each input starts from a freshly defined
// control list (inputs are runs of messages, see FuzzClient.h).
#include "fuzz/support/ClientReset.h"
#include "fuzz/support/FuzzClient.h"

#include <cstdlib>
#include <set>
#include <vector>

namespace {

std::set<const Control *> g_live;   // controls with a dialog not yet released

class CheckingDialog : public ControlDialog
{
public:
    explicit CheckingDialog(Control &c) : m_control(&c) { g_live.insert(m_control); }
    bool isVisible() const override { return m_visible; }
    void showLockQuestion(const QStringList &holder) override { check(holder.size() == 3); }
    void fill() override { m_visible = true; }
    void showState(int, quint16, bool) override { check(true); }
    void setForbiddenDisplay(bool) override { check(true); }
    void addBan(const QString &) override { check(true); }
    void setCommandsEnabled(bool) override { check(true); }
    void commandSent() override { check(m_control->commandPending || m_control->openState == Control::Open); }
    void showResultTimeout(int) override { check(true); }
    void setMeasurementAllowed(bool) override { check(true); }
    void showInformation(const QStringList &) override { check(true); }
    void hideDialog() override { m_visible = false; }
    void release() override
    {
        g_live.erase(m_control);
        delete this;
    }

private:
    void check(bool ok) const
    {
        if (!ok || !g_live.count(m_control))
            std::abort();
    }
    Control *m_control;
    bool m_visible = false;
};

struct Factory : ControlDialogFactory
{
    ControlDialog *createDialog(Control &c) override { return new CheckingDialog(c); }
    void controlClosed(const QString &, const QString &) override {}
};

// Every command that goes out must be allowed at that moment.
struct CheckingSender : PackageSender
{
    ClientContext *ctx = nullptr;
    int commands = 0;
    void sendPackage(const QByteArray &m) override
    {
        if (m.size() >= 5 && m[0] == 'W' && m[1] == 'C' && m[2] == 'a') {
            ++commands;
            const int index = uint8_t(m[3]) | (uint8_t(m[4]) << 8);
            const Control *c = ctx->controls.at(index);
            if (!c || c->openState != Control::Open || !c->lockHeld || c->readOnly || c->commandPending)
                std::abort();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Factory factory;
    static CheckingSender sender;
    static ClientContext &ctx = fuzzclient::newClient([](ClientContext &c) {
        c.controlCommands.setDialogFactory(&factory);
        c.controlCommands.setResultTimeoutMs(0);
        sender.ctx = &c;
        c.sender = &sender;
    });
    static const std::vector<QByteArray> prefixes{QByteArray("WC"), QByteArray("WDa")};

    ControlCommands &commands = ctx.controlCommands;
    sender.commands = 0;
    // The control list's length below 256 (selector 0 mod 2 is the 'W','C' prefix).
    const uint8_t *input = fuzzclient::withShortLists(data, size, [](uint8_t selector) { return selector % 2 == 0; });
    fuzzclient::feed(ctx, prefixes, input, size, [&](uint8_t selector, const QByteArray &body) {
        const int index = body.isEmpty() ? 0 : uint8_t(body[0]) % 3;
        const int argument = body.size() < 2 ? 0 : uint8_t(body[1]);
        Control *c = ctx.controls.at(index);
        switch (selector) {
        case 0xF0: commands.requestControl(index); break;
        case 0xF1: commands.takeLock(index, argument & 1); break;
        case 0xF2: if (c) commands.execute(*c, argument % 4); break;
        case 0xF3: if (c) commands.close(*c, true, QStringLiteral("closed")); break;
        case 0xF4: if (c) commands.chooseReadOnly(*c); break;
        case 0xF5: if (c) commands.chooseTakeOver(*c); break;
        case 0xF6: commands.closeAll(); break;
        case 0xF7: commands.connectionLost(); break;
        default: break;
        }
    });

    // Every command starts its result time-out, here one that runs at the event loop's
    // next pass: it runs before the next input, so no timer outlives its input (a
    // time-out that finds its command answered or its control closed does nothing;
    // otherwise it is the time-out path).
    fuzzclient::settle();

    // Back to the plant's control list, every control closed.
    fuzzclient::resetControls(ctx);
    return 0;
}
