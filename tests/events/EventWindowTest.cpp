// The event window: rights checked on every showing, the layout file, column handles,
// row colours and the acknowledge-all dialog.
#include "EventTestSupport.h"

#include "events/ServerEventUnit.h"
#include "events/ui/EventRowDelegate.h"
#include "events/ui/ListColumns.h"
#include "events/ui/ServerEventFormUnit.h"
#include "events/ui/ServerEventKvitAllDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

using namespace eventtest;

namespace {

// Each test runs with a new temporary folder as the current directory, so the form's relative
// layout file is created there and never in the real working folder.
struct EventWindow : EventsFixture
{
    QTemporaryDir dir;
    // This is read when the fixture is constructed, before SetUp changes the directory, so
    // TearDown can return to the folder the test run started in.
    QString previous = QDir::currentPath();
    void SetUp() override { QDir::setCurrent(dir.path()); }
    void TearDown() override { QDir::setCurrent(previous); }
};

TEST_F(EventWindow, AcknowledgeButtonsFollowTheRightsAtEveryShowing)
{
    TServerEventForm form(ctx, ctx.events, ctx.events.history);
    ctx.operatorSettings.controlAllowed = false;
    form.show();
    EXPECT_FALSE(form.kvitButton->isEnabled());
    EXPECT_FALSE(form.kvitAllButton->isEnabled());
    form.hide();
    // The rights change only while the form is hidden, so the second check passes only if the
    // buttons' enabled state is worked out again at each show.
    ctx.operatorSettings.controlAllowed = true;
    form.show();
    EXPECT_TRUE(form.kvitButton->isEnabled());
    EXPECT_TRUE(form.kvitAllButton->isEnabled());
}

TEST_F(EventWindow, LayoutFileIsAppliedAndWrittenOnClose)
{
    {
        QFile f(dir.filePath("eventformH.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("100\r\n50\r\n900\r\n400\r\n60\r\n230\r\n330\r\n450\r\n570\r\n700\r\n950\r\n1070\r\n200\r\n");
    }
    {
        TServerEventForm form(ctx, ctx.events, ctx.events.history);
        form.show();
        EXPECT_EQ(form.columns->lefts(), (std::array<int, 8>{60, 230, 330, 450, 570, 700, 950, 1070}));
        EXPECT_EQ(form.columns->lastWidth(), 200);
        // Handles: a boundary stays more than 25 pixels right of the one before it,
        // except around the bay column.
        EXPECT_FALSE(form.columns->dragBoundary(ListColumnHeader::Station, 240));
        // Station's drag moves the edge at index 6, with index 5 at 230 before it: 240 is only 10
        // pixels past 230 and is refused, while 300 is 70 past it and is taken, so the voltage
        // class column now starts at 300.
        EXPECT_TRUE(form.columns->dragBoundary(ListColumnHeader::Station, 300));
        // The bay edge may sit 1 pixel after the voltage class edge at 300, which is the bay
        // exception the comment above describes.
        EXPECT_TRUE(form.columns->dragBoundary(ListColumnHeader::VoltageClass, 301));
        EXPECT_FALSE(form.columns->dragBoundary(ListColumnHeader::Name, 10000));
        // The delegate's bay offset follows the drag at once, so rows are painted with the new
        // edges before anything is saved.
        EXPECT_EQ(form.delegate()->offsets().bay, 301);
        // Closing is what writes the file, and the form is destroyed at the end of the block
        // before the file is read back.
        form.close();
    }
    QFile f(dir.filePath("eventformH.dat"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Splitting on '\n' leaves the '\r' on each line, which is why each value is trimmed before
    // comparing.
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_GE(lines.size(), 13);
    EXPECT_EQ(lines[6].trimmed(), "300");   // left of C_VoltageClass
    EXPECT_EQ(lines[7].trimmed(), "301");   // left of C_Bay
    EXPECT_EQ(lines[12].trimmed(), "200");
}

TEST_F(EventWindow, RowsAreColouredByAcknowledgementAndKind)
{
    const TimeFormats formats;
    EventRowDelegate delegate(formats, EventRowDelegate::Style::Window);
    QImage image(1400, delegate.rowHeight(), QImage::Format_RGB32);
    const auto background = [&](const Event &e) {
        // Filling with black before each paint means a colour left from the previous event can
        // never pass the check.
        image.fill(Qt::black);
        QPainter p(&image);
        delegate.paintRecord(p, image.rect(), e, false);
        p.end();
        // The background is sampled near the right edge at mid-height, where the row's background
        // colour is expected.
        return QColor(image.pixel(1390, image.height() / 2));
    };
    Event e = makeEvent({.id = 1, .priority = 1});
    EXPECT_EQ(background(e), QColor(Qt::white));
    e.ackTime = at(13, 0);
    EXPECT_EQ(background(e), ListPaint::kAcknowledgedGrey);
    // ackTime stays set here, so the cyan result shows that the user-message kind wins over
    // acknowledgement.
    e.signalKind = EventKind::UserMessage;
    EXPECT_EQ(background(e), ListPaint::kUserMessageCyan);
    // The priority cell of a priority-1 event is red.
    QPainter p(&image);
    // The image is painted again so that the priority cell can be sampled near its top edge, at x
    // 30.
    delegate.paintRecord(p, image.rect(), e, false);
    p.end();
    EXPECT_EQ(QColor(image.pixel(30, 1)), QColor(Qt::red));
    // Alarm events: red with a limit bit, green without.
    Event alarm = makeEvent({.type = 4, .flags = 0x10, .alarm = 1});
    // textColour is static and depends only on the event's fields, so no painting is needed to
    // check it.
    EXPECT_EQ(EventRowDelegate::textColour(alarm), ListPaint::kAlarmRed);
    alarm.flags = 0;
    EXPECT_EQ(EventRowDelegate::textColour(alarm), ListPaint::kNormalGreen);
    alarm.alarm = 0;
    // With alarm cleared the text is black even though the type is still 4.
    EXPECT_EQ(EventRowDelegate::textColour(alarm), QColor(Qt::black));
}

TEST_F(EventWindow, AcknowledgeAllAsksFirstAndCancelSendsNothing)
{
    // The history ('H') gets two records, with priorities 1 and 3, which the acknowledge-all
    // choices below work on.
    dispatch(recordMessage({.id = 1, .priority = 1}, 'H'));
    dispatch(recordMessage({.id = 2, .time = at(12, 1), .priority = 3}, 'H'));
    TServerEventForm form(ctx, ctx.events, ctx.events.history);
    TKvitAllDlg &dlg = *form.ackAllDialog;
    dlg.show();
    dlg.ComboBox1->setCurrentIndex(3);
    // With index 3 the first OK only opens the confirmation panel: the dialog stays open and
    // nothing is sent until ButtonOK is clicked.
    dlg.OkBtn->click();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.confirmPanel->isHidden());
    dlg.ButtonCancel->click();
    EXPECT_TRUE(dlg.confirmPanel->isHidden());
    // Cancel hides the panel and sends nothing, so a later OK starts the confirmation again.
    EXPECT_TRUE(ackedIds().isEmpty());
    dlg.OkBtn->click();
    dlg.ButtonOK->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(ackedIds(), (QList<qint32>{1, 2}));
    // A range entry acknowledges at once.
    dlg.show();
    dlg.ComboBox1->setCurrentIndex(1);
    dlg.OkBtn->click();
    // With index 1, one OK click sends at once and covers only event 2.
    EXPECT_EQ(ackedIds(), (QList<qint32>{2}));
}

} // namespace
