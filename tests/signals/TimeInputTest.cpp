/*
 * Exercises time entry at four levels. TimeInputParts holds hour, minute, second, day, month and
 * year. It wraps plus and minus within each range, clamps typed numbers, and checks the whole date
 * only at accept. TVantaTimeInput puts plus/minus buttons and line edits over those rules and
 * reports refusals in infoField. TVantaTimeInputComponent opens that dialog modally, takes its
 * texts from a language callback by index, and keeps the time only on OK. TVantaTimeTextField
 * shows a time in configured formats, reads typed text back and logs refusals. Stored years of 100
 * and above show with 100 removed, so stored 107 shows as 07.
 */
#include "signals/TimeInputParts.h"
#include "signals/ui/VantaTimeInputComponent.h"
#include "signals/ui/VantaTimeInputUnit.h"
#include "signals/ui/VantaTimeTextField.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

using Part = TimeInputParts::Part;

namespace {

// Arguments run hour, minute, second, day, month, year, in the order setFields takes them.
vantatime makeTime(int h, int mi, int s, int d, int mo, int y)
{
    vantatime t;
    t.setFields(h, mi, s, d, mo, y);
    return t;
}

struct LogLines
{
    std::vector<std::pair<int, QString>> lines;
    // The callback captures this, so the LogLines must outlive whatever holds the sink. Each call
    // appends one level/text pair.
    TimeInputErrorLog sink()
    {
        return [this](int level, const QString &text) { lines.emplace_back(level, text); };
    }
};

// The formats are time, date and date-time. The date comes first, which puts day, month and year
// ahead of the time both in the text and in the tab order.
const TimeFormats DateFirst(QStringLiteral("hh:mm:ss.ccc"), QStringLiteral("DD.NN.YY"),
                            QStringLiteral("DD.NN.YY hh:mm:ss.ccc"));

} // namespace

// ---------------------------------------------------------------------------
// Value rules (no window)

TEST(TimeInputParts, StartsAtTheMinimaAndLoadsTwoDigitYears)
{
    TimeInputParts fresh;
    for (int p = 0; p < TimeInputParts::PartCount; ++p)
        EXPECT_EQ(fresh.value(Part(p)), TimeInputParts::minimum(Part(p))) << p;

    struct Case { int storedYear; int shown; };
    // Stored years of 100 or more lose 100 when loaded: 107 becomes 7, 100 becomes 0, and 255
    // becomes 155, which is still out of range. Stored years below 100 are kept as they are.
    for (const Case c : {Case{107, 7}, Case{100, 0}, Case{99, 99}, Case{80, 80}, Case{255, 155}}) {
        vantatime t = makeTime(9, 8, 7, 6, 5, 0);
        t.year = quint16(c.storedYear);
        TimeInputParts parts;
        parts.load(t);
        EXPECT_EQ(parts.value(Part::Year), c.shown) << c.storedYear;
        // Every part shows as two zero-padded digits.
        EXPECT_EQ(parts.text(Part::Hour), "09");
        EXPECT_EQ(parts.text(Part::Minute), "08");
        EXPECT_EQ(parts.text(Part::Second), "07");
        EXPECT_EQ(parts.text(Part::Day), "06");
        EXPECT_EQ(parts.text(Part::Month), "05");
    }
}

TEST(TimeInputParts, PlusAndMinusWrapAroundTheRange)
{
    struct Case { Part part; int from; bool up; int expected; };
    // Each row is part, start, direction, result. Plus on the maximum gives the minimum and minus
    // on the minimum gives the maximum. Day 01 minus gives 31 whatever the month. A loaded value
    // out of range goes to the minimum on plus and the maximum on minus, for example hour 200
    // gives 0 or 23.
    const Case cases[] = {
        {Part::Hour, 23, true, 0},    {Part::Hour, 0, false, 23},    {Part::Hour, 11, true, 12},
        {Part::Minute, 59, true, 0},  {Part::Minute, 0, false, 59},  {Part::Second, 59, true, 0},
        {Part::Second, 0, false, 59}, {Part::Day, 1, false, 31},     {Part::Day, 31, true, 1},
        {Part::Day, 28, true, 29},    {Part::Month, 12, true, 1},    {Part::Month, 1, false, 12},
        {Part::Year, 99, true, 0},    {Part::Year, 0, false, 99},    {Part::Year, 7, false, 6},
        // Out of range as stored from the wire: the first step lands inside.
        {Part::Hour, 200, true, 0},   {Part::Hour, 200, false, 23},  {Part::Day, 0, false, 31},
        {Part::Day, 0, true, 1},      {Part::Year, 155, false, 99},
    };
    for (const Case &c : cases) {
        TimeInputParts parts;
        vantatime t = makeTime(0, 0, 0, 1, 1, 0);
        // Hour, day and year are set through the loaded time because only that path keeps
        // out-of-range starts. The year is stored as from + 100, so it shows as from.
        t.hour = c.part == Part::Hour ? quint8(c.from) : 0;
        t.day = c.part == Part::Day ? quint8(c.from) : 1;
        t.year = c.part == Part::Year ? quint16(c.from + 100) : 100;
        parts.load(t);
        // The remaining parts go through setTyped, which clamps, but their start values are in
        // range.
        if (c.part != Part::Hour && c.part != Part::Day && c.part != Part::Year) {
            ASSERT_TRUE(parts.setTyped(c.part, QString::number(c.from)));
        }
        // Confirms that the start value took before the step.
        ASSERT_EQ(parts.value(c.part), c.from);
        if (c.up)
            parts.increment(c.part);
        else
            parts.decrement(c.part);
        EXPECT_EQ(parts.value(c.part), c.expected) << "part " << c.part << " from " << c.from << (c.up ? " +" : " -");
    }
}

TEST(TimeInputParts, TypedTextIsClampedOrRefused)
{
    struct Case { Part part; const char *text; bool taken; int expected; };
    // Typed text is trimmed and may carry a sign. A number out of range is clamped to the nearest
    // bound, even one too long for int: 75 becomes 59, -5 becomes 0, 2007 becomes 99. Anything
    // that is not a single integer is refused and leaves the value unchanged.
    const Case cases[] = {
        {Part::Minute, "75", true, 59},
        {Part::Minute, " 7 ", true, 7},
        {Part::Minute, "+3", true, 3},
        {Part::Hour, "-5", true, 0},
        {Part::Hour, "007", true, 7},
        {Part::Day, "0", true, 1},
        {Part::Month, "13", true, 12},
        {Part::Year, "2007", true, 99},
        {Part::Second, "99999999999999", true, 59},
        {Part::Day, "-99999999999999", true, 1},
        {Part::Minute, "x", false, 0},
        {Part::Minute, "", false, 42},
        {Part::Minute, "  ", false, 42},
        {Part::Minute, "+", false, 42},
        {Part::Minute, "12a", false, 42},
        {Part::Minute, "1.5", false, 42},
        {Part::Minute, "1 2", false, 42},
    };
    for (const Case &c : cases) {
        TimeInputParts parts;
        // The minute is loaded as 42, so refused rows expect 42; their expected column is not
        // used.
        parts.load(makeTime(12, 42, 42, 15, 6, 7));
        const int before = parts.value(c.part);
        EXPECT_EQ(parts.setTyped(c.part, QString::fromLatin1(c.text)), c.taken) << c.text;
        EXPECT_EQ(parts.value(c.part), c.taken ? c.expected : before) << c.text;
    }
}

TEST(TimeInputParts, AcceptChecksTheWholeDate)
{
    TimeInputParts parts;
    vantatime loaded = makeTime(10, 30, 15, 1, 2, 7);
    loaded.imprecise = false;
    loaded.invalid = false;
    loaded.milliseconds = 250;
    loaded.recalc();
    parts.load(loaded);

    // Minus on day 01 gives 31 whatever the month; OK then refuses 31 February.
    parts.decrement(Part::Day);
    EXPECT_EQ(parts.value(Part::Day), 31);
    EXPECT_FALSE(parts.isValid());
    EXPECT_FALSE(parts.accept());
    EXPECT_TRUE(parts.time().sameAs(loaded)) << "a refused set leaves the time as it was";

    // 29 February only in a leap year.
    ASSERT_TRUE(parts.setTyped(Part::Day, u"29"));
    EXPECT_FALSE(parts.accept());
    ASSERT_TRUE(parts.setTyped(Part::Year, u"8"));
    ASSERT_TRUE(parts.accept());
    EXPECT_EQ(parts.time().day, 29);
    EXPECT_EQ(parts.time().month, 2);
    EXPECT_EQ(parts.time().year, 108);
    // Accept drops the loaded 250 ms to zero, while the time fields and markers carry over.
    EXPECT_EQ(parts.time().milliseconds, 0);
    EXPECT_EQ(parts.time().hour, 10);
    EXPECT_FALSE(parts.time().invalid) << "markers stay as loaded";
    EXPECT_FALSE(parts.time().imprecise);
    vantatime expected = makeTime(10, 30, 15, 29, 2, 8);
    EXPECT_DOUBLE_EQ(parts.time().asDateTime(), expected.asDateTime());
}

TEST(TimeInputParts, AnEmptyTimeTakenWithOkIsNoLongerEmpty)
{
    vantatime none;
    none.empty = true;
    TimeInputParts parts;
    parts.load(none);
    EXPECT_TRUE(parts.time().empty);
    // Accepting an empty time clears its empty flag, so its text is no longer "-".
    ASSERT_TRUE(parts.accept());
    EXPECT_FALSE(parts.time().empty);
    EXPECT_NE(parts.time().dateTimeText(TimeFormats(), false, false), "-");
}

TEST(TimeInputParts, YearNinetyNinePlusOneIsTwoThousand)
{
    TimeInputParts parts;
    parts.load(makeTime(0, 0, 0, 1, 1, 99));
    EXPECT_EQ(parts.time().year, 99);
    // The shown year wraps 99 to 00, but the accepted stored year becomes 100, not 0.
    parts.increment(Part::Year);
    EXPECT_EQ(parts.text(Part::Year), "00");
    ASSERT_TRUE(parts.accept());
    EXPECT_EQ(parts.time().year, 100);
    EXPECT_EQ(parts.time().dateText(TimeFormats(QString(), QStringLiteral("D.N.Y"), QString())), "01.01.00");
}

TEST(TimeInputParts, CompactModeLocksMinuteAndSecond)
{
    // The true argument selects compact mode. Plus, minus and typing are ignored for minute and
    // second, and setTyped reports false.
    TimeInputParts parts(true);
    parts.load(makeTime(10, 30, 15, 24, 12, 7));
    EXPECT_FALSE(parts.isEditable(Part::Minute));
    EXPECT_FALSE(parts.isEditable(Part::Second));
    EXPECT_TRUE(parts.isEditable(Part::Hour));
    parts.increment(Part::Minute);
    parts.decrement(Part::Second);
    EXPECT_FALSE(parts.setTyped(Part::Minute, u"0"));
    EXPECT_EQ(parts.value(Part::Minute), 30);
    EXPECT_EQ(parts.value(Part::Second), 15);
    parts.increment(Part::Hour);
    ASSERT_TRUE(parts.accept());
    EXPECT_EQ(parts.time().hour, 11);
    EXPECT_EQ(parts.time().minute, 30);
}

TEST(TimeInputParts, TabOrderFollowsTheDateTimeFormat)
{
    struct Case { const char *format; QList<Part> order; };
    // The order follows the first appearance of the part letters in the format: h, m, s for hour,
    // minute, second and D, N, Y for day, month, year. Parts the format lacks follow in the
    // default order hour to year, and an empty format gives that default.
    const Case cases[] = {
        {"h:m:s.c D.N.Y", {Part::Hour, Part::Minute, Part::Second, Part::Day, Part::Month, Part::Year}},
        {"DD.NN.YY hh:mm:ss.ccc", {Part::Day, Part::Month, Part::Year, Part::Hour, Part::Minute, Part::Second}},
        {"Y-N-D h:m:s", {Part::Year, Part::Month, Part::Day, Part::Hour, Part::Minute, Part::Second}},
        // Parts the format leaves out still get a place, after the others.
        {"hh:mm D.N", {Part::Hour, Part::Minute, Part::Day, Part::Month, Part::Second, Part::Year}},
        {"", {Part::Hour, Part::Minute, Part::Second, Part::Day, Part::Month, Part::Year}},
    };
    for (const Case &c : cases) {
        const QString f = QString::fromLatin1(c.format);
        EXPECT_EQ(TimeInputParts::tabOrder(TimeFormats(f, f, f)), c.order) << c.format;
    }
}

// ---------------------------------------------------------------------------
// The dialog

namespace {

void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    // Selecting everything first makes the typed text replace the content instead of appending to
    // it.
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Tab); // leave the edit
    emit edit->editingFinished();       // offscreen focus changes are not guaranteed
}

QList<QWidget *> tabChain(QWidget *first, QWidget *window)
{
    QList<QWidget *> chain;
    QWidget *w = first;
    // do-while, so first is also checked. The walk stops on returning to first or on a null link.
    // It keeps only widgets Tab could reach: tab-focusable, visible within window and enabled.
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled())
            chain.append(w);
        w = w->nextInFocusChain();
    } while (w && w != first);
    return chain;
}

} // namespace

// Plus on hour 23 wraps to 00 and minus on day 01 gives 31. A typed 75 is clamped without a
// message, while "x" shows "Not a number!" and restores the edit. OK on 31.02 shows "Invalid
// date!", stays Rejected and keeps day 1. Three minus clicks reach 28 and OK is accepted. None of
// these clamps or refusals writes to the error log.
TEST(TimeInputDialog, ButtonsEditsAndOk)
{
    LogLines log;
    TVantaTimeInput dialog(QStringLiteral("From"), false);
    dialog.setErrorLog(log.sink());
    dialog.load(makeTime(23, 59, 30, 1, 2, 7));
    EXPECT_EQ(dialog.windowTitle(), "From");
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog.hourF->text(), "23");
    EXPECT_EQ(dialog.yearF->text(), "07");
    EXPECT_EQ(dialog.hp->text(), "+");
    EXPECT_EQ(dialog.hm->text(), "-");
    EXPECT_EQ(dialog.hourF->font().pointSize(), 16);

    QTest::mouseClick(dialog.hp, Qt::LeftButton);
    EXPECT_EQ(dialog.hourF->text(), "00");
    QTest::mouseClick(dialog.hm, Qt::LeftButton);
    EXPECT_EQ(dialog.hourF->text(), "23");
    QTest::mouseClick(dialog.dm, Qt::LeftButton);
    EXPECT_EQ(dialog.dayF->text(), "31");

    typeInto(dialog.minF, QStringLiteral("75"));
    EXPECT_EQ(dialog.minF->text(), "59");
    EXPECT_TRUE(dialog.infoField->text().isEmpty());
    typeInto(dialog.minF, QStringLiteral("x"));
    EXPECT_EQ(dialog.infoField->text(), "Not a number!");
    EXPECT_EQ(dialog.minF->text(), "59");

    // 31 February: the dialog stays open and says why.
    QTest::mouseClick(dialog.okButton, Qt::LeftButton);
    EXPECT_EQ(dialog.infoField->text(), "Invalid date!");
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.time().day, 1);

    QTest::mouseClick(dialog.dm, Qt::LeftButton); // 30
    QTest::mouseClick(dialog.dm, Qt::LeftButton); // 29
    QTest::mouseClick(dialog.dm, Qt::LeftButton); // 28
    QTest::mouseClick(dialog.okButton, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.infoField->text().isEmpty());
    EXPECT_EQ(dialog.time().day, 28);
    EXPECT_EQ(dialog.time().minute, 59);
    EXPECT_EQ(dialog.time().hour, 23);
    EXPECT_TRUE(log.lines.empty());
}

TEST(TimeInputDialog, TextStillBeingTypedCountsAtOk)
{
    TVantaTimeInput dialog(QString(), false);
    dialog.load(makeTime(10, 0, 0, 24, 12, 7));
    // setText alone sends no editingFinished, so OK itself must read the edit's text. Unreadable
    // text is then refused at OK and the edit shows the last kept value.
    dialog.hourF->setText(QStringLiteral("15")); // no exit event yet
    QTest::mouseClick(dialog.okButton, Qt::LeftButton);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.time().hour, 15);

    TVantaTimeInput refused(QString(), false);
    refused.load(makeTime(10, 0, 0, 24, 12, 7));
    refused.hourF->setText(QStringLiteral("ab"));
    QTest::mouseClick(refused.okButton, Qt::LeftButton);
    EXPECT_EQ(refused.result(), QDialog::Rejected);
    EXPECT_EQ(refused.infoField->text(), "Not a number!");
    EXPECT_EQ(refused.hourF->text(), "10");
}

TEST(TimeInputDialog, UpAndDownKeysStepTheFocusedPart)
{
    TVantaTimeInput dialog(QString(), false);
    dialog.load(makeTime(10, 0, 0, 24, 12, 7));
    // Up on month 12 wraps to 01; two Down presses from there give 11.
    QTest::keyClick(dialog.monthF, Qt::Key_Up);
    EXPECT_EQ(dialog.monthF->text(), "01");
    QTest::keyClick(dialog.monthF, Qt::Key_Down);
    QTest::keyClick(dialog.monthF, Qt::Key_Down);
    EXPECT_EQ(dialog.monthF->text(), "11");
}

TEST(TimeInputDialog, TabOrderFollowsTheFormat)
{
    TVantaTimeInput dialog(QString(), false, DateFirst);
    // Each part contributes plus, edit, minus. Parts follow the date-first format and the OK
    // button ends the chain.
    const QList<QWidget *> expected{dialog.dp, dialog.dayF, dialog.dm, dialog.mmp, dialog.monthF, dialog.mmm,
                                    dialog.yp, dialog.yearF, dialog.ym, dialog.hp, dialog.hourF, dialog.hm,
                                    dialog.mp, dialog.minF, dialog.mm, dialog.sp, dialog.secF, dialog.sm,
                                    dialog.okButton};
    EXPECT_EQ(tabChain(dialog.dp, &dialog), expected);

    // With the window up, Tab really walks that chain.
    dialog.show();
    dialog.activateWindow();
    // Real Tab walking only runs when the window can become active. reject closes the dialog
    // either way.
    if (QTest::qWaitForWindowActive(&dialog)) {
        dialog.dp->setFocus();
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), expected[i]) << "step " << i;
        }
    }
    dialog.reject();
}

TEST(TimeInputDialog, CompactModeDisablesMinuteAndSecond)
{
    TVantaTimeInput dialog(QString(), true);
    dialog.load(makeTime(10, 30, 15, 24, 12, 7));
    EXPECT_FALSE(dialog.minF->isEnabled());
    EXPECT_FALSE(dialog.secF->isEnabled());
    // In compact mode the minute and second edits are disabled and their buttons hidden, so the
    // tab chain skips all six.
    for (QPushButton *b : {dialog.mp, dialog.mm, dialog.sp, dialog.sm})
        EXPECT_FALSE(b->isVisibleTo(&dialog)) << b->objectName().toStdString();
    EXPECT_TRUE(dialog.hourF->isEnabled());
    EXPECT_TRUE(dialog.hp->isVisibleTo(&dialog));
    const QList<QWidget *> expected{dialog.hp, dialog.hourF, dialog.hm, dialog.dp, dialog.dayF, dialog.dm,
                                    dialog.mmp, dialog.monthF, dialog.mmm, dialog.yp, dialog.yearF, dialog.ym,
                                    dialog.okButton};
    EXPECT_EQ(tabChain(dialog.hp, &dialog), expected);
}

// ---------------------------------------------------------------------------
// The component

TEST(TimeInputComponent, ExecuteUsesTheLanguageAndKeepsTheTime)
{
    TVantaTimeInputComponent component;
    component.setCaption(QStringLiteral("Start"));
    QList<int> asked;
    // The callback gets an index and returns text. Prefixing "T" lets each caption be traced to
    // the index it came from.
    component.setLanguage([&](int index) {
        asked.append(index);
        return QStringLiteral("T%1").arg(index);
    });
    component.setTime(makeTime(23, 0, 0, 31, 12, 99));

    QString caption, hourLabel, okText, invalidText;
    // dialogOpened hands over the dialog before its modal loop. The zero-delay timer queued here,
    // with d as context, therefore fires inside that loop.
    QObject::connect(&component, &TVantaTimeInputComponent::dialogOpened, &component, [&](TVantaTimeInput *d) {
        caption = d->windowTitle();
        hourLabel = d->hourL->text();
        okText = d->okButton->text();
        EXPECT_EQ(d->dayL->text(), "T137");
        EXPECT_EQ(d->minL->text(), "T139");
        EXPECT_EQ(d->secL->text(), "T141");
        EXPECT_EQ(d->monthL->text(), "T140");
        EXPECT_EQ(d->yearL->text(), "T142");
        // Later, inside the modal loop: 31.11.99 is refused, then 31.12.99 + 1 year ends with OK.
        QTimer::singleShot(0, d, [d, &invalidText] {
            // Month 12 minus gives 11, and OK refuses 31.11. Then month plus restores 12, year 99
            // plus gives 00 and hour 23 plus gives 00 before OK accepts.
            QTest::mouseClick(d->mmm, Qt::LeftButton);
            QTest::mouseClick(d->okButton, Qt::LeftButton);
            invalidText = d->infoField->text();
            QTest::mouseClick(d->mmp, Qt::LeftButton);
            QTest::mouseClick(d->yp, Qt::LeftButton);
            QTest::mouseClick(d->hp, Qt::LeftButton);
            QTest::mouseClick(d->okButton, Qt::LeftButton);
        });
    });
    ASSERT_TRUE(component.execute());
    EXPECT_EQ(caption, "Start");
    EXPECT_EQ(hourLabel, "T138");
    EXPECT_EQ(okText, "T12");
    EXPECT_EQ(invalidText, "T20");
    // Compared as sets, because the same index may be asked more than once and in any order.
    EXPECT_EQ(QSet<int>(asked.begin(), asked.end()), (QSet<int>{20, 137, 138, 139, 140, 141, 142, 12}));
    EXPECT_EQ(component.time().year, 100);
    EXPECT_EQ(component.time().month, 12);
    EXPECT_EQ(component.time().day, 31);
    EXPECT_EQ(component.time().hour, 0);
    // The component keeps no dialog once execute returns.
    EXPECT_EQ(component.dialog(), nullptr);
}

TEST(TimeInputComponent, ClosingWithoutOkKeepsTheTime)
{
    TVantaTimeInputComponent component;
    component.setCompact(true);
    const vantatime start = makeTime(6, 0, 0, 1, 3, 7);
    component.setTime(start);
    bool compactSeen = false;
    QObject::connect(&component, &TVantaTimeInputComponent::dialogOpened, &component, [&](TVantaTimeInput *d) {
        // With no language set, the hour label keeps its default text "hour".
        compactSeen = !d->minF->isEnabled() && d->hourL->text() == "hour";
        QTimer::singleShot(0, d, [d] {
            QTest::mouseClick(d->hp, Qt::LeftButton);
            // The hour change is discarded, because Escape closes without OK.
            QTest::keyClick(d, Qt::Key_Escape);
        });
    });
    EXPECT_FALSE(component.execute());
    EXPECT_TRUE(compactSeen);
    EXPECT_TRUE(component.time().sameAs(start));
}

TEST(TimeInputComponent, ParentDestroyedWhileAsking)
{
    // The parent is deleted from inside the modal loop. execute must then return false, drop its
    // dialog pointer and keep the old time.
    auto *parent = new QWidget;
    TVantaTimeInputComponent component;
    component.setTime(makeTime(6, 0, 0, 1, 3, 7));
    QObject::connect(&component, &TVantaTimeInputComponent::dialogOpened, &component,
            [&](TVantaTimeInput *d) { QTimer::singleShot(0, d, [parent] { delete parent; }); });
    EXPECT_FALSE(component.execute(parent));
    EXPECT_EQ(component.dialog(), nullptr);
    EXPECT_EQ(component.time().hour, 6);
}

// ---------------------------------------------------------------------------
// The text field

TEST(TimeTextField, ShowsTheConfiguredFormatWithoutMillisecondsOrMarkers)
{
    TVantaTimeTextField field;
    vantatime t = makeTime(10, 30, 5, 24, 12, 7);
    t.milliseconds = 123;
    // set takes caption, time and whole-hour flag. The caption becomes the tooltip, and the text
    // uses the date-time format without milliseconds.
    field.set(QStringLiteral("From"), t, false);
    EXPECT_TRUE(field.isEnabled());
    EXPECT_EQ(field.toolTip(), "From");
    EXPECT_EQ(field.text(), "10:30:05 24.12.07");
    // Changing the formats redraws the text at once.
    field.setTimeFormats(DateFirst);
    EXPECT_EQ(field.text(), "24.12.07 10:30:05");

    vantatime none;
    none.empty = true;
    field.setTime(none);
    EXPECT_EQ(field.text(), "-");
}

TEST(TimeTextField, TypedInputIsReadBackOrRefused)
{
    struct Case { const char *typed; bool wholeHour; bool taken; const char *shown; };
    // Each row is typed text, whole-hour flag, taken, shown text. Outer blanks are ignored and
    // separators may vary: "1/2/8 3-4-5" reads as 01.02.08 03:04:05. With the whole-hour flag,
    // minutes and seconds drop to zero. A missing time, 31 February, hour 24, month 13, empty text
    // and words are all refused, and the old text comes back.
    const Case cases[] = {
        {"24.12.07 10:30:00", false, true, "24.12.07 10:30:00"},
        {" 24.12.07 10:30:00 ", false, true, "24.12.07 10:30:00"},
        {"1/2/8 3-4-5", false, true, "01.02.08 03:04:05"},
        {"24.12.07 10:30:15", true, true, "24.12.07 10:00:00"},
        {"29.02.08 00:00:00", false, true, "29.02.08 00:00:00"},
        {"24.12.07", false, false, "01.01.07 08:00:00"},
        {"31.02.07 10:30:00", false, false, "01.01.07 08:00:00"},
        {"24.12.07 24:00:00", false, false, "01.01.07 08:00:00"},
        {"24.13.07 10:30:00", false, false, "01.01.07 08:00:00"},
        {"", false, false, "01.01.07 08:00:00"},
        {"tomorrow", false, false, "01.01.07 08:00:00"},
    };
    for (const Case &c : cases) {
        LogLines log;
        TVantaTimeTextField field;
        field.setTimeFormats(DateFirst);
        field.setErrorLog(log.sink());
        field.set(QString(), makeTime(8, 0, 0, 1, 1, 7), c.wholeHour);
        QSignalSpy changed(&field, &TVantaTimeTextField::timeChanged);
        field.selectAll();
        QTest::keyClicks(&field, QString::fromLatin1(c.typed));
        // keyClicks with an empty string types nothing, so Delete clears the selection instead.
        if (QString::fromLatin1(c.typed).isEmpty())
            QTest::keyClick(&field, Qt::Key_Delete);
        QTest::keyClick(&field, Qt::Key_Return);
        EXPECT_EQ(field.text(), QString::fromLatin1(c.shown)) << c.typed;
        // A taken entry emits timeChanged once and zeroes milliseconds. A refusal emits nothing
        // and logs one level-2 line containing "refused".
        EXPECT_EQ(changed.count(), c.taken ? 1 : 0) << c.typed;
        if (c.taken) {
            EXPECT_EQ(field.time().milliseconds, 0);
            EXPECT_TRUE(log.lines.empty()) << c.typed;
        } else {
            EXPECT_EQ(field.time().hour, 8) << c.typed;
            ASSERT_EQ(log.lines.size(), 1u) << c.typed;
            EXPECT_EQ(log.lines[0].first, 2);
            EXPECT_TRUE(log.lines[0].second.contains(QStringLiteral("refused"))) << c.typed;
        }
    }
}

TEST(TimeTextField, LeavingUnchangedKeepsMillisecondsAndMarkers)
{
    TVantaTimeTextField field;
    vantatime t = makeTime(10, 30, 5, 24, 12, 7);
    t.milliseconds = 999;
    t.imprecise = false;
    t.invalid = false;
    field.set(QString(), t, false);
    QSignalSpy changed(&field, &TVantaTimeTextField::timeChanged);
    // Unchanged text is not read back, so the 999 ms and the markers survive and no signal fires.
    EXPECT_FALSE(field.readTyped());
    EXPECT_TRUE(field.time().sameAs(t));
    EXPECT_EQ(changed.count(), 0);
}
