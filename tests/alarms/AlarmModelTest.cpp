/*
 * Drives the alarm frame end to end through wire messages. Each test feeds bytes to the fixture's
 * receive and then checks what the frame shows: the live TAlarm objects looked up by signal
 * number, their order, the value registrations and subscriptions captured from the sender, the
 * button caption, the configuration file, the export text and the audio state. Several tests drain
 * the sender or the log first, so that the later checks see only what the step under test caused.
 */
#include "AlarmTestSupport.h"

#include "app/ReadConfUnit.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>

using namespace alarmtest;

// ---- The examples of the alarm model -------------------------------------------------------

TEST_F(AlarmFixture, TwoSpringUpsKeepOneAlarmAndRenewItsStart)
{
    receive(springUp(101, at(10, 0, 0)));
    // A repeated spring-up of a known signal must not add a second alarm or a second 'h'
    // registration. Only startTime moves, from 10:00:00 to 10:05:00.
    receive(springUp(101, at(10, 5, 0)));
    ASSERT_EQ(count(), 1);
    EXPECT_TRUE(alarm(101)->startTime.sameAs(at(10, 5, 0)));
    // Only the first spring-up registered the signal's values.
    EXPECT_EQ(valueRegistrations(), QStringList{QStringLiteral("h101")});
}

TEST_F(AlarmFixture, RevivalKeepsTheOldDisappearanceTime)
{
    receive(springUp(101, at(10, 0, 0)));
    receive(disappear(101, at(10, 1, 0)));
    ASSERT_TRUE(alarm(101)->ended);
    EXPECT_TRUE(alarm(101)->endTime.sameAs(at(10, 1, 0)));
    // Reviving clears ended but leaves endTime at 10:01:00 instead of emptying it.
    receive(springUp(101, at(10, 2, 0)));
    EXPECT_FALSE(alarm(101)->ended);
    EXPECT_FALSE(alarm(101)->endTime.empty);
    EXPECT_TRUE(alarm(101)->endTime.sameAs(at(10, 1, 0)));
    // A complete list replaces it, with its own end time.
    receive(alarmListMessage({entry(101, at(10, 2, 0))}));
    // entry() marks end.empty for an alarm that has not ended, so the list brings an empty end
    // time.
    EXPECT_TRUE(alarm(101)->endTime.empty);
}

TEST_F(AlarmFixture, DisappearanceOfAnUnknownAlarmChangesNothing)
{
    receive(springUp(101, at(10, 0, 0)));
    // Signal 999 was never sprung up, so the disappearance finds nothing to end.
    receive(disappear(999, at(10, 1, 0)));
    EXPECT_EQ(count(), 1);
    EXPECT_FALSE(alarm(101)->ended);
}

TEST_F(AlarmFixture, AutoDeleteRemovesANormalisedAnalogAlarmButNotOneBeingAdded)
{
    frame.setAutoDelete(true);
    // The signal is already subscribed by a schema element and normal: registering the
    // new alarm hands that normal value over at once, and the alarm stays.
    bind(QStringLiteral("_level0.e101"), 101);
    // Analog index 0 is signal 101 in the fixture, so this value arrives before the alarm exists
    // and is handed over when the alarm registers.
    receive(analogA(0, 50, 0x1000));
    receive(springUp(101, at(10, 0, 0)));
    ASSERT_NE(alarm(101), nullptr);
    EXPECT_EQ(alarm(101)->signalKind, TAlarm::Analog);
    // Outside its range, then back: deleted at the value that is normal.
    receive(analogA(0, 95, 0x1000 | 0x0008));
    ASSERT_NE(alarm(101), nullptr);
    // The value text is the number with two decimals followed by the unit, so 95 shows as 95.00.
    EXPECT_EQ(alarm(101)->valueText, QStringLiteral("95.00 A"));
    receive(analogA(0, 50, 0x1000));
    EXPECT_EQ(alarm(101), nullptr);
    EXPECT_EQ(count(), 0);
    // Its registration was withdrawn; the schema element keeps the signal subscribed.
    EXPECT_TRUE(valueRegistrations().isEmpty());
    // The schema binding still holds 101 after the alarm let go of it.
    EXPECT_TRUE(levels.hasActive(101));
}

TEST_F(AlarmFixture, WithoutAutoDeleteANormalisedAlarmStays)
{
    frame.setAutoDelete(false);
    receive(springUp(101, at(10, 0, 0)));
    receive(analogA(0, 50, 0x1000));
    ASSERT_NE(alarm(101), nullptr);
    // With auto-delete off, a normal value only marks the alarm normal.
    EXPECT_TRUE(alarm(101)->isNormal());
}

TEST_F(AlarmFixture, DigitalAlarmIsDeletedAtANormalStateAfterADisappearance)
{
    frame.setAutoDelete(true);
    receive(springUp(201, at(10, 0, 0)));
    // Digital index 0 is signal 201.
    receive(digitalA(0, 2, 0x1000));   // away from its normal state 1
    ASSERT_NE(alarm(201), nullptr);
    EXPECT_TRUE(alarm(201)->active);
    EXPECT_EQ(alarm(201)->valueText, QStringLiteral("Opened"));
    // Normal again without a disappearance: it stays.
    receive(digitalA(0, 1, 0x1000));
    ASSERT_NE(alarm(201), nullptr);
    receive(digitalA(0, 2, 0x1000));
    // Deletion at a normal state needs an earlier disappearance, so the state is moved away and
    // back only after it.
    receive(disappear(201, at(10, 1, 0)));
    receive(digitalA(0, 1, 0x1000));
    EXPECT_EQ(alarm(201), nullptr);
    EXPECT_EQ(frame.lastEnded, 0);
}

TEST_F(AlarmFixture, CountsOnTheAlarmButton)
{
    int announced = 0;
    // The lambda counts each countsChanged emission.
    QObject::connect(&frame, &TAlarmsFrame::countsChanged, [&announced] { ++announced; });
    receive(alarmListMessage({entry(101, at(10, 0, 0)), entry(102, at(10, 1, 0)), entry(201, at(10, 2, 0)),
                              entry(202, at(10, 3, 0)), entry(555, at(10, 4, 0))}));
    EXPECT_EQ(announced, 1);   // one announcement for the whole list
    // Not reported yet: every alarm counts as active.
    EXPECT_EQ(frame.buttonCaption(), QStringLiteral("Alarms (5/5)"));
    receive(analogA(0, 95, 0x1000 | 0x0004));   // 101 still outside
    receive(analogA(1, 50, 0x1000));            // 102 normal
    receive(digitalA(0, 2, 0x1000));            // 201 active
    receive(digitalA(1, 1, 0x1000));            // 202 normal
    // 555 is an unknown signal: it never reports and stays active, without a value.
    EXPECT_EQ(frame.buttonCaption(), QStringLiteral("Alarms (3/5)"));
    ASSERT_NE(alarm(555), nullptr);
    EXPECT_TRUE(alarm(555)->valueText.isEmpty());
    // A stateFlags of -1 is what an alarm keeps when no value has reached it.
    EXPECT_EQ(alarm(555)->stateFlags, -1);
    receive(digitalA(0, 1, 0x1000));            // 201 back to normal
    // Two active (101 and the silent 555) out of five.
    EXPECT_EQ(frame.buttonCaption(), QStringLiteral("Alarms (2/5)"));
}

TEST_F(AlarmFixture, CompleteListWithdrawsOldRegistrationsFirst)
{
    receive(springUp(101, at(10, 0, 0)));
    receive(springUp(201, at(10, 1, 0)));
    EXPECT_EQ(valueRegistrations(), (QStringList{QStringLiteral("h101"), QStringLiteral("h201")}));
    // 101 at 09:01 is newer than 102 at 09:00, so it is listed and registered first.
    receive(alarmListMessage({entry(102, at(9, 0, 0)), entry(101, at(9, 1, 0))}));
    const QStringList sent = valueRegistrations();
    // Withdrawals of the old alarms come before any registration of the new list.
    ASSERT_EQ(sent.size(), 4);
    // Only that the withdrawals come first is checked, not their order among themselves.
    EXPECT_TRUE(sent[0].startsWith(u'd'));
    EXPECT_TRUE(sent[1].startsWith(u'd'));
    EXPECT_EQ(sent.mid(2), (QStringList{QStringLiteral("h101"), QStringLiteral("h102")}));
    EXPECT_EQ(order(), (QList<qint32>{101, 102}));
    // The metadata comes from the fixture's definitions. unit takes the definition's unitText
    // ("Kilovolts"), not its unit ("kV").
    EXPECT_EQ(alarm(102)->name, QStringLiteral("S102"));
    EXPECT_EQ(alarm(102)->station, QStringLiteral("North"));
    EXPECT_EQ(alarm(102)->kindText, QStringLiteral("AI"));
    EXPECT_EQ(alarm(102)->unit, QStringLiteral("Kilovolts"));
}

// ---- Bad input ----------------------------------------------------------------------------

TEST_F(AlarmFixture, TruncatedMessagesChangeNothingAndAreLogged)
{
    receive(springUp(101, at(10, 0, 0)));
    // Draining the sender and the log makes the last check see only what the cut messages
    // produced.
    sender.take();
    takeLog();
    const QByteArray list = alarmListMessage({entry(102, at(9, 0, 0)), entry(201, at(9, 1, 0))});
    const QByteArray change = springUp(202, at(10, 2, 0));
    QList<QByteArray> cuts;
    // Every prefix from two bytes up to one byte short of the whole message is cut. Each must be
    // refused as a whole, with no partial alarm and no registration.
    for (qsizetype n = 2; n < list.size(); ++n)
        cuts << list.left(n);
    for (qsizetype n = 2; n < change.size(); ++n)
        cuts << change.left(n);
    for (const QByteArray &cut : cuts) {
        receive(cut);
        ASSERT_EQ(order(), QList<qint32>{101}) << cut.size();
        ASSERT_TRUE(contains(takeLog(), QStringLiteral("EXCEPT #A01 "))) << cut.size();
    }
    // No refused message may send anything, such as a value registration.
    EXPECT_TRUE(sender.take().isEmpty());
}

TEST_F(AlarmFixture, AHugeCountInAShortMessageIsRefusedWithoutReservingForIt)
{
    // The count claims 2147483647 entries, but no entry bytes follow. The read must fail instead
    // of sizing storage from the count.
    receive(MessageWriter{'@', 'g'}.writeInt(0x7FFFFFFF).bytes());
    EXPECT_TRUE(contains(takeLog(), QStringLiteral("EXCEPT #A01 ")));
    EXPECT_EQ(count(), 0);
}

TEST_F(AlarmFixture, AnUnknownSignalIsKeptWithoutAValue)
{
    // 4242 has no definition in the fixture, so the alarm keeps only its number and time.
    receive(springUp(4242, at(10, 0, 0)));
    ASSERT_NE(alarm(4242), nullptr);
    EXPECT_TRUE(alarm(4242)->kindText.isEmpty());
    EXPECT_TRUE(alarm(4242)->name.isEmpty());
    EXPECT_EQ(alarm(4242)->signalKind, TAlarm::Registered);
    // Values of other signals still arrive; the unknown one stays as it was.
    receive(springUp(101, at(10, 1, 0)));
    // Analog index 0 feeds signal 101 only.
    receive(analogA(0, 95, 0x1008));
    EXPECT_EQ(alarm(101)->valueText, QStringLiteral("95.00 A"));
    EXPECT_EQ(alarm(4242)->stateFlags, -1);
    // Neither alarm is normal: 101 is outside its range, and 4242 never reported, so both stay.
    frame.deleteAllNormal();
    EXPECT_EQ(count(), 2);
}

// ---- Order -------------------------------------------------------------------------------------

TEST_F(AlarmFixture, NewestFirstEmptyTimesLast)
{
    vantatime none = at(0, 0, 0);
    // An empty start time sorts after every real time.
    none.empty = true;
    receive(alarmListMessage({entry(101, at(10, 0, 0)), entry(102, none), entry(201, at(12, 0, 0)),
                              entry(202, at(11, 0, 0))}));
    // Trace: 201 (12:00), 202 (11:00), 101 (10:00), then 102 with its empty time.
    EXPECT_EQ(order(), (QList<qint32>{201, 202, 101, 102}));
    // A renewed start time moves the alarm to its new place.
    receive(springUp(101, at(13, 0, 0)));
    // The renewed 13:00 is the newest, so 101 moves to the front.
    EXPECT_EQ(order(), (QList<qint32>{101, 201, 202, 102}));
    // The model's row 0 follows the list order.
    EXPECT_EQ(frame.model().index(0, AlarmListModel::Name).data().toString(), QStringLiteral("S101"));
}

TEST_F(AlarmFixture, OrderStaysSortedThroughRandomChanges)
{
    frame.setAutoDelete(false);
    // A fixed seed makes the 800 operations the same on every run.
    QRandomGenerator rng(12345);
    for (int i = 0; i < 800; ++i) {
        const qint32 number = 1000 + int(rng.bounded(120));
        // Of the ten outcomes, six spring up, two disappear and two force a delete.
        const int op = int(rng.bounded(10));
        if (op < 6) {
            receive(springUp(number, at(int(rng.bounded(24)), int(rng.bounded(60)), 0)));
        } else if (op < 8) {
            receive(disappear(number, at(23, 59, 0)));
        } else if (const TAlarm *a = alarm(number)) {
            // Making the alarm look like a normal analog one lets deleteIfNormal remove it
            // whatever it last reported.
            const_cast<TAlarm *>(a)->signalKind = TAlarm::Analog;
            const_cast<TAlarm *>(a)->stateFlags = 0;
            frame.deleteIfNormal(frame.alarms.positionOf(a));
        }
    }
    std::vector<const TAlarm *> all;
    frame.alarms.forEach([&all](const TAlarm *a) { all.push_back(a); });
    ASSERT_EQ(int(all.size()), count());
    for (size_t i = 1; i < all.size(); ++i)
        ASSERT_FALSE(all[i]->goesBefore(*all[i - 1])) << i;
    for (int i = 0; i < count(); ++i) {
        ASSERT_EQ(frame.alarms.at(i), all[size_t(i)]);
        // Indexed access and positionOf must agree with the forEach walk.
        ASSERT_EQ(frame.alarms.positionOf(all[size_t(i)]), i);
    }
    // The view model must stay in step with the list after removals and moves.
    EXPECT_EQ(frame.model().rowCount(), count());
}

// ---- Subscription ---------------------------------------------------------------------------

TEST_F(AlarmFixture, SubscriptionMessageLayout)
{
    frame.subscribeAlarms(3, 2, true, 1);
    const QList<QByteArray> sent = sender.take();
    ASSERT_EQ(sent.size(), 1);
    // '@','p', group id 9 (index 2), priority 3, exact 1, station id 1 (index 1).
    EXPECT_EQ(sent[0].toHex(), QByteArray("4070" "09000000" "0300" "01" "01000000"));
    // Each -1 index is written as ffffffff. The ints are four bytes, the priority two and the
    // exact flag one, all little-endian.
    frame.subscribeAlarms(4, -1, false, -1);
    EXPECT_EQ(sender.take()[0].toHex(), QByteArray("4070" "ffffffff" "0400" "00" "ffffffff"));
}

TEST_F(AlarmFixture, FirstActivationSubscribesOnceAndAgainAfterEveryUnload)
{
    // Default group index 1 yields group 7, the first entry of the group list.
    ctx.operatorSettings.defaultGroupIndex = 1;
    levels.activateLevel(std::nullopt);
    QList<AlarmSubscription> subs = subscriptions();
    ASSERT_EQ(subs.size(), 1);
    // The fields are group 7, priority 4, not exact, and no station (-1).
    EXPECT_EQ(subs[0], (AlarmSubscription{7, 4, false, -1}));
    levels.activateLevel(std::nullopt);
    // A second activation of the level sends no new subscription.
    EXPECT_TRUE(subscriptions().isEmpty());

    // The operator narrows the server filter in the window.
    frame.showAlarms(true);
    frame.stationChoice.selected = 2;
    frame.priorityChoice.selected = 1;
    // The window's choices resend the subscription as group 7, priority 2, not exact, station 2.
    frame.serverFilterChanged();
    EXPECT_EQ(subscriptions(), (QList<AlarmSubscription>{{7, 2, false, 2}}));
    receive(springUp(101, at(10, 0, 0)));

    // The link is lost: the list is unloaded and reloaded after the next login.
    ctx.linkLoss.run();
    // A link loss empties the list and marks the frame for a new subscription.
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(frame.needsInit);
    // The group list is resent, as after a login. The sender is then drained, so only the
    // activation's messages are checked.
    receive(MessageWriter{'W', 'G', 'l'}.writeWord(2).writeInt(7).writeString(QStringLiteral("Operators"))
                .writeInt(9).writeString(QStringLiteral("Network")).bytes());
    sender.take();
    levels.activateLevel(std::nullopt);
    // Once, with the choices the window showed.
    EXPECT_EQ(subscriptions(), (QList<AlarmSubscription>{{7, 2, false, 2}}));
    EXPECT_FALSE(frame.needsInit);
    levels.activateLevel(std::nullopt);
    // After the resubscription, needsInit is cleared, so another activation stays silent.
    EXPECT_TRUE(subscriptions().isEmpty());
}

TEST_F(AlarmFixture, HidingReturnsToTheDefaultSubscription)
{
    ctx.operatorSettings.defaultGroupIndex = 1;
    frame.showAlarms(true);
    // Showing the window sends the default subscription at once.
    EXPECT_EQ(subscriptions(), (QList<AlarmSubscription>{{7, 4, false, -1}}));
    // The station choice offers the stations with "All" first.
    EXPECT_EQ(frame.stationChoice.texts,
              (QStringList{QStringLiteral("All"), QStringLiteral("North"), QStringLiteral("South"), QStringLiteral("East")}));
    frame.stationChoice.selected = 3;
    // Choice index 3 is East, station id 3.
    frame.serverFilterChanged();
    frame.setExactPriority(true);
    // Setting the exact-priority flag sends a second subscription that differs only in that flag.
    EXPECT_EQ(subscriptions(), (QList<AlarmSubscription>{{7, 4, false, 3}, {7, 4, true, 3}}));
    frame.showAlarms(false);
    // Hiding resends the default filter and resets the station choice to "All".
    EXPECT_EQ(subscriptions(), (QList<AlarmSubscription>{{7, 4, false, -1}}));
    EXPECT_EQ(frame.stationChoice.selected, 0);
}

// ---- Local filters and deletion ----------------------------------------------------------------

TEST_F(AlarmFixture, FilteredDeleteRemovesTheAlarmShownInTheRow)
{
    // 102 (Bay 3) and 101 (Bay 1) analog, 201 and 202 digital (Bay 2); newest first.
    receive(alarmListMessage({entry(101, at(10, 4, 0)), entry(201, at(10, 3, 0)), entry(102, at(10, 2, 0)),
                              entry(202, at(10, 1, 0))}));
    // The bay choice is built from the alarms' bays, with "All" first and "Multiple..." last.
    const ChoiceList &bays = frame.choice(AlarmChoice::Bay);
    EXPECT_EQ(bays.texts, (QStringList{QStringLiteral("All"), QStringLiteral("Bay 1"), QStringLiteral("Bay 2"),
                                       QStringLiteral("Bay 3"), QStringLiteral("Multiple...")}));
    // Index 2 is Bay 2.
    frame.filterChanged(AlarmChoice::Bay, 2);   // Bay 2: 201, 202
    ASSERT_EQ(frame.rows().rowCount(), 2);
    // In the filtered rows, 201 (10:03) comes before 202 (10:01), so row 1 is 202.
    EXPECT_EQ(frame.alarmAtRow(1)->signalKey, 202);
    // Still active: nothing is deleted.
    receive(digitalA(1, 2, 0x1000));
    // positionOf turns the filtered row's alarm into its place in the whole list, which is what
    // deleteIfNormal takes.
    frame.deleteIfNormal(frame.alarms.positionOf(frame.alarmAtRow(1)));
    EXPECT_EQ(count(), 4);
    // Normal: the second row of the bay goes, not the second alarm of the list.
    receive(digitalA(1, 1, 0x1000));
    // 101 is also made normal but must survive, since only the row's alarm is asked for.
    receive(analogA(0, 50, 0x1000));
    frame.deleteIfNormal(frame.alarms.positionOf(frame.alarmAtRow(1)));
    EXPECT_EQ(order(), (QList<qint32>{101, 201, 102}));
    EXPECT_EQ(frame.rows().rowCount(), 1);
    // "Multiple..." asks for the selection; the answer filters on both.
    bool asked = false;
    QObject::connect(&frame, &TAlarmsFrame::multipleSelectionRequested, [&asked] { asked = true; });
    frame.filterChanged(AlarmChoice::Bay, 4);
    EXPECT_TRUE(asked);
    // "bay 1" still matches Bay 1, so the match ignores case. 101 and 102 are shown.
    frame.setMultipleSelection(AlarmChoice::Bay, {QStringLiteral("bay 1"), QStringLiteral("Bay 3")});
    EXPECT_EQ(frame.rows().rowCount(), 2);
    // "All" drops the bay filter: 101, 201 and 102.
    frame.filterChanged(AlarmChoice::Bay, 0);
    EXPECT_EQ(frame.rows().rowCount(), 3);
}

TEST_F(AlarmFixture, DeleteAllNormalLeavesOnlyActiveAlarms)
{
    receive(alarmListMessage({entry(101, at(10, 4, 0)), entry(102, at(10, 3, 0)), entry(201, at(10, 2, 0)),
                              entry(202, at(10, 1, 0)), entry(777, at(10, 0, 0))}));
    // 101 and 201 become normal, 102 goes out of range, and 202 leaves its normal state. 777 never
    // reports.
    receive(analogA(0, 50, 0x1000));
    receive(analogA(1, 99, 0x1008));
    receive(digitalA(0, 1, 0x1000));
    receive(digitalA(1, 2, 0x1000));
    sender.take();
    frame.deleteAllNormal();
    // The caption counts only the remaining three, all of them active.
    EXPECT_EQ(order(), (QList<qint32>{102, 202, 777}));
    EXPECT_EQ(frame.buttonCaption(), QStringLiteral("Alarms (3/3)"));
    // The withdrawals run from the list's end backwards: 201 is withdrawn before 101.
    EXPECT_EQ(valueRegistrations(), (QStringList{QStringLiteral("d201"), QStringLiteral("d101")}));
}

// ---- Configuration write-back ----------------------------------------------------------------------

TEST_F(AlarmFixture, AutoDeleteBoxWritesItsKeyAndNothingElse)
{
    const QString file = dir.filePath(QStringLiteral("client.ini"));
    // The file holds CRLF line ends, comments and a second section, so the check covers the whole
    // file byte for byte.
    const QByteArray original = "; site settings\r\n[Configuration]\r\nServers=10.0.0.5\r\n"
                                "AlarmsAutoDeleteNormal=0\r\n; keep me\r\nFontSize=11\r\n[Other]\r\nX=1\r\n";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(original);
    }
    ctx.config.fileName = file;
    EXPECT_TRUE(frame.setAutoDelete(true));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray expected = original;
    // Only the one value may change. The comments, line ends, key order and the other section stay
    // as they were.
    expected.replace("AlarmsAutoDeleteNormal=0", "AlarmsAutoDeleteNormal=1");
    EXPECT_EQ(f.readAll(), expected);
}

TEST_F(AlarmFixture, AnUnwritableConfigurationKeepsTheStateAndSaysWhy)
{
    // The folder does not exist, so the file cannot be written.
    ctx.config.fileName = dir.filePath(QStringLiteral("missing-folder/client.ini"));
    takeLog();
    EXPECT_FALSE(frame.setAutoDelete(true));
    // The setting keeps its new state in memory even though it was not saved.
    EXPECT_TRUE(frame.autoDelete());
    EXPECT_TRUE(contains(takeLog(), QStringLiteral("AlarmsAutoDeleteNormal not saved to ")));
}

// ---- Export ----------------------------------------------------------------------------------------

TEST_F(AlarmFixture, PaddedExportColumnsLineUpInTimeFirstOrder)
{
    // The padded layout checked here assumes the time-first format.
    ASSERT_TRUE(ctx.timeFormats.timeFirst());
    // 101 has ended with priority 1. 201 is still running with priority 3.
    receive(alarmListMessage({entry(101, at(10, 4, 5), 1, true), entry(201, at(9, 3, 0), 3)}));
    receive(analogA(0, 95, 0x1008));
    const QString header = frame.exportHeader(ExportForm::Padded);
    const QString ended = frame.exportLine(*alarm(101), ExportForm::Padded);
    const QString running = frame.exportLine(*alarm(201), ExportForm::Padded);
    const auto separators = [](const QString &line) {
        QList<int> at;
        for (int i = 0; i < line.size(); ++i)
            if (line[i] == u';')
                at << i;
        return at;
    };
    EXPECT_EQ(separators(ended), separators(header)) << ended.toStdString() << "\n" << header.toStdString();
    // A running alarm's line may have fewer columns, but those it has must line up with the
    // header.
    EXPECT_EQ(separators(running), separators(header).mid(0, separators(running).size()));
    EXPECT_TRUE(ended.startsWith(QStringLiteral("****** ;   ;")));
    EXPECT_TRUE(ended.contains(QStringLiteral("10:04:05;0  ;13.12.26;")));
    EXPECT_TRUE(ended.contains(QStringLiteral("   95.00 A; ")));
    // The compact form has no padding.
    EXPECT_TRUE(frame.exportLine(*alarm(101), ExportForm::Compact).startsWith(QStringLiteral("******;;10:04:05;0;13.12.26;")));
}

// ---- Sound ---------------------------------------------------------------------------------

TEST_F(AlarmFixture, SpringUpsSoundByPriorityAndMutingSilencesThem)
{
    // 102 has priority 1, 101 priority 2: the more urgent tone wins and keeps looping.
    receive(springUp(101, at(10, 0, 0)));
    // 101 has priority 2 in the fixture, so its tone plays.
    EXPECT_EQ(ctx.audio.currentAlarm(), 2);
    receive(springUp(102, at(10, 1, 0)));
    EXPECT_EQ(ctx.audio.currentAlarm(), 1);
    receive(springUp(101, at(10, 2, 0)));
    // A less urgent spring-up does not replace the playing priority 1 tone.
    EXPECT_EQ(ctx.audio.currentAlarm(), 1);
    // A complete list or a disappearance does not sound.
    ctx.audio.stopAlarm();
    receive(alarmListMessage({entry(201, at(9, 0, 0), 1)}));
    receive(disappear(201, at(9, 1, 0)));
    // A currentAlarm of -1 means no tone is playing.
    EXPECT_EQ(ctx.audio.currentAlarm(), -1);
    // Sound OFF with Ctrl: nothing sounds any more.
    ctx.audio.muteAll();
    receive(springUp(202, at(10, 3, 0)));
    // After muteAll, a spring-up no longer starts a tone.
    EXPECT_EQ(ctx.audio.currentAlarm(), -1);
}

TEST_F(AlarmFixture, AnotherSchemaKeepsTheAlarmListAndSubscribesItsSignalsAgain)
{
    levels.activateLevel(std::nullopt);
    receive(springUp(101, at(10, 0, 0)));
    sender.take();
    // Loading another schema unloads the signal data, not the alarms.
    ctx.linkLoss.runDataUnload();
    levels.resetBridge();
    EXPECT_EQ(order(), QList<qint32>{101});
    levels.activateLevel(std::nullopt);
    // The alarm re-registers its signal on activation, but the alarm subscription itself is not
    // repeated.
    EXPECT_EQ(valueRegistrations(), QStringList{QStringLiteral("h101")});
    EXPECT_TRUE(subscriptions().isEmpty());
}
