/*
 * Tests the alarm window through a fixture that switches the current directory to the base
 * fixture's temporary folder before building the form. Relative files the form uses therefore land
 * there: the alarmform.dat layout file and the client.log read back later. The tests open the
 * window with frame.showAlarms or show(), then close it so it writes its layout, and read that
 * file back line by line with layoutFile(). Other tests feed messages through receive() and check
 * column dragging, row colours, the delete buttons, the auto-delete box that rewrites client.ini,
 * and the subscriptions the filter controls send.
 */
#include "AlarmTestSupport.h"

#include "alarms/ui/TAlarmsFormUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

using namespace alarmtest;

namespace {

// Owns the form for each test; dir, ctx and frame come from the base fixture and are used as they
// stand.
struct AlarmWindowFixture : AlarmFixture
{
    // Member initialisers run before the constructor body, so this holds the directory from before
    // the switch, and the destructor can restore it for later tests.
    QString oldDir = QDir::currentPath();
    std::unique_ptr<TAlarmsForm> form;

    AlarmWindowFixture()
    {
        // Changed before the form is built, so any relative file the form opens while it is
        // constructed already resolves inside the temporary folder.
        QDir::setCurrent(dir.path());
        form = std::make_unique<TAlarmsForm>(ctx, ctx.alarms);
    }
    ~AlarmWindowFixture() override
    {
        // The form is destroyed while the temporary folder is still current, so anything it writes
        // on destruction goes there too; only then is the old directory restored.
        form.reset();
        QDir::setCurrent(oldDir);
    }
    QStringList layoutFile() const
    {
        QFile f(dir.filePath(QStringLiteral("alarmform.dat")));
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("<missing>")};
        // Splits on CR LF or a lone LF and drops empty parts, so a trailing line end adds no empty
        // entry. A file that cannot be opened gives the single entry <missing>, which makes size
        // checks fail with a readable message.
        return QString::fromLatin1(f.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    }
};

} // namespace

// With no layout file, showing the window creates one and keeps the designed column lefts. Closing
// writes twelve lines: index 4 holds the first column's left and index 11 the last column's width.
TEST_F(AlarmWindowFixture, MissingLayoutFileIsCreatedAndClosingWritesTwelveLines)
{
    const std::array<int, 7> designed = form->columns->lefts();
    frame.showAlarms(true);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("alarmform.dat"))));
    EXPECT_EQ(form->columns->lefts(), designed);
    form->close();
    const QStringList lines = layoutFile();
    // The joined lines are printed on failure, so a wrong count shows what was actually written.
    ASSERT_EQ(lines.size(), 12) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[4].toInt(), designed[0]);
    EXPECT_EQ(lines[11].toInt(), form->columns->lastWidth());
}

TEST_F(AlarmWindowFixture, LayoutFileIsAppliedAndADamagedOneRepaired)
{
    {
        QFile f(dir.filePath(QStringLiteral("alarmform.dat")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("403\r\n85\r\n1140\r\n544\r\n60\r\n380\r\n440\r\n510\r\n610\r\n710\r\n830\r\n220\r\n");
    }
    frame.showAlarms(true);
    EXPECT_EQ(form->columns->lefts(), (std::array<int, 7>{60, 380, 440, 510, 610, 710, 830}));
    EXPECT_EQ(form->columns->lastWidth(), 220);
    form->close();
    {
        QFile f(dir.filePath(QStringLiteral("alarmform.dat")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("403\r\n85\r\n1140\r\n544\r\n60\r\n30\r\n");   // cut short, out of order
    }
    // A separate form reads the damaged file, because the first one has already read its layout
    // and been closed.
    auto second = std::make_unique<TAlarmsForm>(ctx, ctx.alarms);
    const std::array<int, 7> designed = second->columns->lefts();
    second->show();
    EXPECT_EQ(second->columns->lefts(), designed);
    second->close();
    EXPECT_EQ(layoutFile().size(), 12);
}

// A stored place of 40000 and -30000 lies off the primary screen. The window must open where its
// frame meets the available area, at its designed size, while its columns are still taken from the
// file.
TEST_F(AlarmWindowFixture, AStoredPlaceOffEveryScreenIsNotTaken)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect designed = form->geometry();
    // Left on a screen that is gone, or written by something else: the window would
    // open where nobody can reach it. Its columns are still taken from the file.
    {
        QFile f(dir.filePath(QStringLiteral("alarmform.dat")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("40000\r\n-30000\r\n1140\r\n544\r\n60\r\n380\r\n440\r\n510\r\n610\r\n710\r\n830\r\n220\r\n");
    }
    frame.showAlarms(true);
    EXPECT_TRUE(form->frameGeometry().intersects(screen)) << form->x() << "," << form->y();
    EXPECT_EQ(form->size(), designed.size());
    EXPECT_EQ(form->columns->lefts(), (std::array<int, 7>{60, 380, 440, 510, 610, 710, 830}));
    QFile log(dir.filePath(QStringLiteral("client.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("alarmform.dat: the stored place -30000,40000 1140x544 is not on a screen"));
    form->close();

    // A place on the screen is taken as it is.
    {
        QFile f(dir.filePath(QStringLiteral("alarmform.dat")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Top is written first and left second. With the screen's top-left at 0,0 the file starts
        // 20 then 30, and the window is expected at 30,20 with size 700x350.
        f.write(QStringLiteral("%1\r\n%2\r\n700\r\n350\r\n60\r\n380\r\n440\r\n510\r\n610\r\n710\r\n830\r\n220\r\n")
                    .arg(screen.top() + 20)
                    .arg(screen.left() + 30)
                    .toLatin1());
    }
    auto second = std::make_unique<TAlarmsForm>(ctx, ctx.alarms);
    second->show();
    EXPECT_EQ(second->pos(), screen.topLeft() + QPoint(30, 20));
    EXPECT_EQ(second->size(), QSize(700, 350));
    second->close();
}

// A handle drag is refused when it would come within 25 pixels of a neighbouring left, of 0, or of
// the header's right edge; 26 is the first distance accepted.
TEST_F(AlarmWindowFixture, ColumnHandlesKeepTheirGaps)
{
    AlarmColumnHeader &h = *form->columns;
    // A 1200-wide header puts the right limit at 1200 - 25 = 1175, which is refused, while 1174 is
    // accepted and stored as rightEdge.
    h.resize(1200, h.height());
    const auto before = h.lefts();
    // Button2 (right edge of C_time = left of C_station) between C_time's left + 25 and
    // C_VoltClass's left - 25.
    EXPECT_FALSE(h.dragBoundary(AlarmColumnHeader::Time, before[0] + 25));
    EXPECT_FALSE(h.dragBoundary(AlarmColumnHeader::Time, before[2] - 25));
    EXPECT_TRUE(h.dragBoundary(AlarmColumnHeader::Time, before[0] + 26));
    // An accepted Time drag moves the left of the next column, index 1, to the dragged position.
    EXPECT_EQ(h.lefts()[1], before[0] + 26);
    // Button1: more than 25 from 0; Button6 more than 25 left of the panel's width.
    EXPECT_FALSE(h.dragBoundary(AlarmColumnHeader::Pri, 25));
    EXPECT_TRUE(h.dragBoundary(AlarmColumnHeader::Pri, 26));
    EXPECT_FALSE(h.dragBoundary(AlarmColumnHeader::Value, 1175));
    EXPECT_TRUE(h.dragBoundary(AlarmColumnHeader::Value, 1174));
    EXPECT_EQ(h.offsets().rightEdge, 1174);
    // Voltage class, bay and name keep the gap too.
    const auto now = h.lefts();
    EXPECT_FALSE(h.dragBoundary(AlarmColumnHeader::VoltClass, now[2] + 25));
    EXPECT_TRUE(h.dragBoundary(AlarmColumnHeader::VoltClass, now[2] + 26));
}

// The alarm list and the two state messages that follow decide each alarm's state, and the static
// colour functions are then asked for the result.
TEST_F(AlarmWindowFixture, RowColoursFollowTheAlarm)
{
    receive(alarmListMessage({entry(101, at(10, 0, 0), 1, true), entry(201, at(9, 0, 0), 3)}));
    receive(analogA(0, 95, 0x1008));
    receive(digitalA(0, 2, 0x0000));   // not topical: grey
    const TAlarm &ended = *alarm(101);
    const TAlarm &running = *alarm(201);
    EXPECT_EQ(AlarmRowDelegate::background(ended), QColor(Qt::white));       // 0x1000 set
    EXPECT_EQ(AlarmRowDelegate::background(running), QColor(238, 238, 238));
    EXPECT_EQ(AlarmRowDelegate::textColour(ended), QColor(0, 153, 0));
    EXPECT_EQ(AlarmRowDelegate::textColour(running), QColor(255, 0, 0));
    // Priority 1 is red, 3 is yellow, and 4, the other value checked here, is white.
    EXPECT_EQ(AlarmRowDelegate::priorityColour(1), QColor(Qt::red));
    EXPECT_EQ(AlarmRowDelegate::priorityColour(3), QColor(Qt::yellow));
    EXPECT_EQ(AlarmRowDelegate::priorityColour(4), QColor(Qt::white));
    // The priority cell is painted red for the priority-1 alarm.
    QImage image(1200, 20, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    // The delegate needs the header's column offsets to know where the priority cell lies.
    form->delegate()->setOffsets(form->columns->offsets());
    form->delegate()->paintAlarm(p, QRect(0, 0, 1200, 20), ended, false);
    p.end();
    EXPECT_EQ(QColor(image.pixel(1, 10)), QColor(Qt::red));
}

// Four alarms arrive newest first. The bay filter leaves two rows, and the first delete button
// removes only the selected filtered row, 202, with the label showing 1. After two more state
// messages, the second button leaves 201 and 102.
TEST_F(AlarmWindowFixture, DeleteButtonsWorkOnTheFilteredRows)
{
    frame.showAlarms(true);
    receive(alarmListMessage({entry(101, at(10, 4, 0)), entry(201, at(10, 3, 0)), entry(102, at(10, 2, 0)),
                              entry(202, at(10, 1, 0))}));
    receive(digitalA(1, 1, 0x1000));
    receive(digitalA(0, 2, 0x1000));
    form->ComboBoxBay->setCurrentIndex(2);
    // QComboBox::setCurrentIndex does not emit activated, so the signal is emitted by hand to make
    // the form apply the filter.
    emit form->ComboBoxBay->activated(2);   // Bay 2: 201, 202
    ASSERT_EQ(form->alarmListBox1->model()->rowCount(), 2);
    form->selectRow(1);
    form->delButton1->click();
    EXPECT_EQ(order(), (QList<qint32>{101, 201, 102}));
    EXPECT_EQ(form->amountLabel->text(), QStringLiteral("1"));
    receive(analogA(0, 50, 0x1000));
    receive(analogA(1, 99, 0x1008));
    form->delButton2->click();
    EXPECT_EQ(order(), (QList<qint32>{201, 102}));
    EXPECT_EQ(frame.buttonCaption(), QStringLiteral("Alarms (2/2)"));
}

// Clicking the box rewrites client.ini at once: the key is appended to the existing section with
// the file's CR LF ends, and the frame's autoDelete state follows.
TEST_F(AlarmWindowFixture, AutoDeleteBoxWritesTheConfigurationAtOnce)
{
    const QString file = dir.filePath(QStringLiteral("client.ini"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Configuration]\r\nServers=127.0.0.1\r\n");
    }
    ctx.config.fileName = file;
    form->autoDelCheckBox->click();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[Configuration]\r\nServers=127.0.0.1\r\nAlarmsAutoDeleteNormal=1\r\n"));
    EXPECT_TRUE(frame.autoDelete());
}

// With default group index 1, choosing station index 2 and the first priority entry, then pressing
// the button, is expected to send three subscriptions. Hiding sends one more and sets the frame's
// priority choice back to 3.
TEST_F(AlarmWindowFixture, ServerFilterControlsSubscribe)
{
    ctx.operatorSettings.defaultGroupIndex = 1;
    frame.showAlarms(true);
    // Called once so that the subscriptions sent on showing are out of the way and the next check
    // sees only what the button sends.
    subscriptions();
    form->stationChoice->setCurrentIndex(2);
    form->minpriChoice->setCurrentIndex(0);
    form->minPriButton->click();
    EXPECT_EQ(subscriptions(), (QList<AlarmSubscription>{{7, 4, false, 2}, {7, 1, false, 2}, {7, 1, true, 2}}));
    // After the press, the button's caption begins with an equals sign and a blank.
    EXPECT_TRUE(form->minPriButton->text().startsWith(QStringLiteral("= ")));
    // Hiding: lowest priority back to the last entry, the exact box cleared and sent.
    form->hide();
    EXPECT_EQ(subscriptions(), (QList<AlarmSubscription>{{7, 4, false, 2}}));
    EXPECT_EQ(frame.priorityChoice.selected, 3);
}
