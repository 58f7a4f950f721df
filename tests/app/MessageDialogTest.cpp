/*
 * Tests MessageWindows, which opens one TMessageDlg for each distinct server message text and
 * plays the message beep through the audio unit. The fixture sends the audio to a RecordingSound,
 * captures the log and registers the windows with the dispatcher. Each test then feeds raw 'M'
 * payloads through dispatchMessage, as they would come from the server.
 */
#include "../link/LinkTestSupport.h"
#include "app/ServerMessages.h"
#include "app/ui/MessageDialog.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace linktest;

namespace {

struct MessageWindowsTest : ::testing::Test
{
    ClientContext ctx;
    LogCapture logs{ctx.log};
    RecordingSound sound;
    std::unique_ptr<MessageWindows> windows;

    void SetUp() override
    {
        ctx.audio.setBackend(&sound);
        windows = std::make_unique<MessageWindows>(ctx.config, ctx.audio, ctx.log);
        registerServerMessageHandler(ctx.dispatcher, *windows);
    }
    void receive(const QByteArray &payload) { ctx.dispatcher.dispatchMessage(payload.constData(), int(payload.size())); }
    // An 'M' payload: the text, a word 0, then the beep flag as a word.
    static QByteArray message(const QString &text, int beep)
    {
        return MessageWriter({'M'}).writeString(text).writeWord(0).writeWord(beep).bytes();
    }
    // Counts one-shot plays of the message beep. Its path is taken relative to the current
    // directory.
    int beeps() const { return int(sound.calls.count("once " + QDir::current().absoluteFilePath("Audio/msgbeep.wav"))); }
};

} // namespace

TEST_F(MessageWindowsTest, OneWindowPerTextAndABeepEachTime)
{
    for (int i = 0; i < 3; ++i)
        receive(message("Feeder 12 tripped", 1));
    receive(message("Another text", 0));
    ASSERT_EQ(windows->windows().size(), 2);
    // One beep for each of the three repeats, none for "Another text" sent with beep 0.
    EXPECT_EQ(beeps(), 3);
    TMessageDlg *w = windows->find("Feeder 12 tripped");
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), builtinUiText(26));
    EXPECT_EQ(w->size(), QSize(262, 144));
    EXPECT_FALSE(w->timeLabel->text().isEmpty());
    EXPECT_FALSE(w->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(MessageWindowsTest, ShowSystemMessagesZeroOpensNothingNewButRaisesAnOpenOne)
{
    windows->showMessage("open before", false);
    ctx.config.ShowSystemMessages = 0;
    TMessageDlg *w = windows->find("open before");
    w->hide();
    // With ShowSystemMessages 0 the open window for the same text is shown again and a new text
    // opens none, yet both beeps still play.
    receive(message("open before", 1));
    EXPECT_TRUE(w->isVisible());
    receive(message("new text", 1));
    EXPECT_EQ(windows->windows().size(), 1);
    EXPECT_EQ(beeps(), 2);
}

TEST_F(MessageWindowsTest, ClosingFreesTheWindowAndTheTextCanOpenAgain)
{
    windows->showMessage("text", false);
    TMessageDlg *w = windows->find("text");
    QPointer<TMessageDlg> guard(w);
    w->okButton->click();
    EXPECT_TRUE(windows->windows().isEmpty());
    // The list drops the window at once. The widget itself is deleted only when deferred deletes
    // are processed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    windows->showMessage("text", false);
    EXPECT_EQ(windows->windows().size(), 1);
}

TEST_F(MessageWindowsTest, StripeFlashesAndFullScreenStaysOnTop)
{
    windows->setFullScreen(true);
    windows->showMessage("flash", false);
    TMessageDlg *w = windows->find("flash");
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->stripeRed());
    // The stripe starts red and leaves red within 3 seconds.
    ASSERT_TRUE(waitUntil([&] { return !w->stripeRed(); }, 3000));
}

TEST_F(MessageWindowsTest, MalformedMessageOpensNothing)
{
    // Dropping the last byte cuts the beep word short: nothing opens, nothing beeps and one
    // "EXCEPT #DM" line is logged.
    receive(message("cut", 1).chopped(1));
    EXPECT_TRUE(windows->windows().isEmpty());
    EXPECT_EQ(beeps(), 0);
    EXPECT_EQ(logs.countStartingWith("EXCEPT #DM"), 1);
}
