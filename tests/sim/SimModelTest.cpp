// The live plant model on a clock of its own: bounds, limits, trends, quality,
// breakers, formulas, time values and reproducibility.
#include "sim/SimModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A fixed start, so that time values can be worked out from the date.
const QDateTime kStart(QDate(2024, 6, 1), QTime(12, 0));

// Counts of analog samples showing each status condition, plus breaker state changes split into
// trips and recloses.
struct RunStats
{
    int alarmSamples = 0, criticalSamples = 0, trendSamples = 0, faultSamples = 0, openBreakerSamples = 0;
    int trips = 0, recloses = 0;
};

// Steps the whole demo plant every `stepMs` for `hours` of model time.
RunStats run(SimModel &m, double hours, int stepMs, const std::function<void(int, qint64)> &eachAnalog = {})
{
    // Keeps each digital's previous state so that changes can be seen after every tick; a breaker
    // that turns to state 2 counts as a trip, and any other change counts as a reclose.
    RunStats st;
    const SimPlant &p = m.plant();
    std::vector<int> lastState(size_t(p.digitals.size()));
    for (qsizetype i = 0; i < p.digitals.size(); ++i)
        lastState[size_t(i)] = m.digital(int(i)).state;
    const qint64 end = qint64(hours * 3600 * 1000);
    for (qint64 t = stepMs; t <= end; t += stepMs) {
        // Digitals tick only on multiples of 500 ms: every step at 1000 ms, every second step at
        // 250 ms.
        if (t % 500 == 0) {
            m.tick(t);
            for (qsizetype i = 0; i < p.digitals.size(); ++i) {
                const int s = m.digital(int(i)).state;
                if (s != lastState[size_t(i)] && p.digitals[i].kind == "breaker")
                    ++(s == 2 ? st.trips : st.recloses);
                lastState[size_t(i)] = s;
            }
        }
        for (qsizetype i = 0; i < p.analogs.size(); ++i) {
            m.sampleAnalog(int(i), t);
            const quint16 s = m.analog(int(i)).status;
            st.alarmSamples += (s & SimBits::AlarmLimit) ? 1 : 0;
            st.criticalSamples += (s & SimBits::CriticalLimit) ? 1 : 0;
            // For an ordinary signal, any bit under the TimeValue mask is a trend mark.
            st.trendSamples += !p.analogs[i].timeValue && (s & SimBits::TimeValue) ? 1 : 0;
            st.faultSamples += (s & SimBits::Faults) ? 1 : 0;
            if (eachAnalog)
                eachAnalog(int(i), t);
        }
    }
    return st;
}

} // namespace

// Seed 42, six model hours at one sample per second; each sample of an ordinary signal is checked
// to be finite, inside the scale when one is set, never marked with both trends at once, and
// carrying limit bits that agree with its value.
TEST(SimModel, RandomWalkStaysInsideThePhysicalBoundsAndCrossesLimitsNowAndThen)
{
    SimModel m(SimPlant::demo(), 42, kStart);
    const SimPlant &p = m.plant();
    int outOfScale = 0, bothTrends = 0, limitBitsWrong = 0, nonFinite = 0;
    const RunStats st = run(m, 6, 1000, [&](int i, qint64) {
        const SimAnalog &d = p.analogs[i];
        const SimAnalogLive &l = m.analog(i);
        if (d.timeValue)
            return;
        if (!std::isfinite(l.value))
            ++nonFinite;
        if (d.scaleHigh > d.scaleLow && (l.value < d.scaleLow || l.value > d.scaleHigh))
            ++outOfScale;
        if ((l.status & SimBits::TimeValue) == SimBits::TimeValue)
            ++bothTrends;
        // Limit bits only outside the limits (less the dead band that holds them).
        const double v = l.value, h = l.deadband;
        // A limit bit may stay set while the value is back inside by less than the dead band, but
        // not once it is further inside.
        if ((l.status & SimBits::CriticalLimit) && !(v > l.criticalMax - h || v < l.criticalMin + h))
            ++limitBitsWrong;
        if ((l.status & SimBits::AlarmLimit) && !(v > l.alarmMax - h || v < l.alarmMin + h))
            ++limitBitsWrong;
        // Beyond a critical limit with neither bit set is wrong, unless the sample is faulty or
        // the signal has no limits.
        if (!(l.status & (SimBits::AlarmLimit | SimBits::CriticalLimit)) && (v > l.criticalMax || v < l.criticalMin)
            && !(l.status & SimBits::Faults) && d.hasLimits())
            ++limitBitsWrong;
    });
    EXPECT_EQ(nonFinite, 0);
    EXPECT_EQ(outOfScale, 0);
    EXPECT_EQ(bothTrends, 0);
    EXPECT_EQ(limitBitsWrong, 0);
    // Over six hours the plant does what a demo needs, but mostly sits at normal values.
    const int samples = 6 * 3600 * int(p.analogs.size());
    EXPECT_GT(st.alarmSamples, 0);
    EXPECT_GT(st.criticalSamples, 0);
    EXPECT_LT(st.alarmSamples + st.criticalSamples, samples / 10);
    EXPECT_GT(st.trendSamples, 0);
    EXPECT_GT(st.faultSamples, 0);
    EXPECT_LT(st.faultSamples, samples / 10);
    EXPECT_GT(st.trips, 0);
    EXPECT_GT(st.recloses, 0);
}

TEST(SimModel, SameSeedSameRunOtherSeedOtherRun)
{
    // 0.2 h at 250 ms is 2880 steps, each recording every analog's value; the same seed must
    // repeat them exactly and another seed must not.
    auto trace = [](quint64 seed) {
        SimModel m(SimPlant::demo(), seed, kStart);
        QList<float> values;
        run(m, 0.2, 250, [&](int i, qint64) { values << m.analog(i).value; });
        return values;
    };
    const QList<float> a = trace(5), b = trace(5), c = trace(6);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(SimModel, WithoutMotionNothingMovesByItself)
{
    SimModel m(SimPlant::demo(), 3, kStart);
    // With motion off, an hour of ticks reports no changes, sampling returns false, and the value
    // and status stay as they started.
    m.setMotion(false);
    const int u = m.analogPos(1001);
    const float before = m.analog(u).value;
    const SimModel::Changes c = m.tick(3600 * 1000);
    EXPECT_TRUE(c.isEmpty());
    EXPECT_FALSE(m.sampleAnalog(u, 3600 * 1000));
    EXPECT_EQ(m.analog(u).value, before);
    EXPECT_EQ(m.analog(u).status, SimBits::Confirmed | SimBits::FieldRequestable);
}

TEST(SimModel, SetValuesEvaluateLimitsWithHysteresisOrKeepAGivenStatus)
{
    SimModel m(SimPlant::demo(), 3, kStart);
    m.setMotion(false);
    const int u = m.analogPos(1001);   // alarm 104.5..121, critical 99..126, dead band 0.58
    struct Step { double value; int status; quint16 expected; };
    const quint16 base = SimBits::Confirmed | SimBits::FieldRequestable;
    // Traced with a dead band of 0.58: 121.5 is over 121, giving alarm; 120.8 is still above
    // 120.42, so the alarm holds; 120.3 clears it; 125.6 is above 125.42, so critical holds; 125
    // falls back to alarm; a given status is kept as it is.
    const Step steps[] = {
        {115, -1, base},
        {121.5, -1, quint16(base | SimBits::AlarmLimit)},
        {120.8, -1, quint16(base | SimBits::AlarmLimit)},    // inside, but not by the dead band
        {120.3, -1, base},
        {127, -1, quint16(base | SimBits::CriticalLimit)},
        {125.6, -1, quint16(base | SimBits::CriticalLimit)},
        {125, -1, quint16(base | SimBits::AlarmLimit)},
        {98, -1, quint16(base | SimBits::CriticalLimit)},
        {115, 0x8202, 0x8202},                               // as given
        {130, -1, quint16(base | SimBits::CriticalLimit)},
    };
    qint64 t = 0;
    for (const Step &s : steps) {
        // Each step is one second later, and its Changes must name the signal first.
        const SimModel::Changes c = m.setAnalog(u, s.value, s.status, t += 1000);
        EXPECT_EQ(c.analogs.value(0), u);
        EXPECT_EQ(m.analog(u).status, s.expected) << s.value;
        EXPECT_FLOAT_EQ(m.analog(u).value, float(s.value));
    }
}

TEST(SimModel, CalculatedSignalsFollowTheirInputs)
{
    SimModel m(SimPlant::demo(), 3, kStart);
    m.setMotion(false);
    // Signal 1010 is the sum of 1008 and 1009; setting one input updates the sum at once and lists
    // it among the changes.
    const int f1 = m.analogPos(1008), f2 = m.analogPos(1009), sum = m.analogPos(1010);
    EXPECT_FLOAT_EQ(m.analog(sum).value, m.analog(f1).value + m.analog(f2).value);
    const SimModel::Changes c = m.setAnalog(f1, 200, -1, 1000);
    EXPECT_TRUE(c.analogs.contains(sum));
    EXPECT_FLOAT_EQ(m.analog(sum).value, 200 + m.analog(f2).value);
    // A calculated value is not requested from the field; a bad input makes it invalid.
    EXPECT_FALSE(m.analog(sum).status & SimBits::FieldRequestable);
    m.setMotion(true);
    // (Motion on: quality follows the inputs; no random episodes of its own.)
    m.setAnalog(f2, 400, -1, 2000);
    EXPECT_EQ(m.analog(sum).status & SimBits::AlarmLimit, SimBits::AlarmLimit);
}

TEST(SimModel, TrippedBreakerDropsItsMeasurementsAndRecloses)
{
    SimPlant plant = SimPlant::demo();
    // Random faults, excursions and trips are switched off, so only the explicit trip below acts.
    plant.simulation.faultsPerHour = 0;
    plant.simulation.excursionsPerHour = 0;
    plant.simulation.tripsPerHour = 0;
    SimModel m(plant, 9, kStart);
    // Breaker, its current, its protection, and the time value of the protection's last change.
    const int q = m.digitalPos(2004), i = m.analogPos(1004), prot = m.digitalPos(2008), last = m.analogPos(1012);
    m.restartClock(0);
    m.sampleAnalog(i, 1000);
    ASSERT_GT(m.analog(i).value, 5);

    // A trip opens the breaker to state 2 without confirmation, raises the protection to 1, and
    // drops the current to 0, all in one set of changes.
    const SimModel::Changes c = m.trip(q, 2000);
    EXPECT_EQ(m.digital(q).state, 2);
    EXPECT_FALSE(m.digital(q).status & SimBits::Confirmed);
    EXPECT_TRUE(c.digitals.contains(q));
    EXPECT_TRUE(c.digitals.contains(prot));          // the protection shows the trip
    EXPECT_EQ(m.digital(prot).state, 1);
    EXPECT_TRUE(c.analogs.contains(i));
    EXPECT_EQ(m.analog(i).value, 0);
    // The time value of the protection's last change.
    m.sampleAnalog(last, 2500);
    // The time value holds the trip time in seconds since 2000, not the time of sampling.
    EXPECT_EQ(m.analog(last).raw, m.secondsSince2000(2000));
    EXPECT_EQ(m.analog(last).status & SimBits::TimeValue, SimBits::TimeValue);

    // Closed again after the reclose time (20 s), and the power comes back.
    EXPECT_TRUE(m.tick(10000).digitals.isEmpty());
    // The trip at 2000 plus 20 s is 22000, so the tick at 10000 changes nothing and the tick at
    // 22500 is the first to reclose.
    const SimModel::Changes back = m.tick(22500);
    EXPECT_TRUE(back.digitals.contains(q));
    EXPECT_EQ(m.digital(q).state, 1);
    EXPECT_TRUE(m.digital(q).status & SimBits::Confirmed);
    EXPECT_EQ(m.digital(prot).state, 2);
    // The current needs about a model minute and a half to rise back above 10.
    for (qint64 t = 23000; t < 120000; t += 1000)
        m.sampleAnalog(i, t);
    EXPECT_GT(m.analog(i).value, 10);
}

TEST(SimModel, OutputSetValueMovesItsMeasurementAndTheTrendShows)
{
    SimPlant plant = SimPlant::demo();
    plant.simulation.faultsPerHour = 0;
    plant.simulation.excursionsPerHour = 0;
    SimModel m(plant, 11, kStart);
    m.restartClock(0);
    const int u = m.analogPos(1007), out = m.outputPos(4001);
    // A set value of 21.4 on output 4001 pulls measurement 1007 toward it with an upward trend
    // mark, ending within 0.3 after 120 s.
    m.setOutput(out, 21.4f, SimBits::Executed, false, 0);
    bool sawTrendUp = false;
    for (qint64 t = 1000; t <= 120000; t += 1000) {
        m.sampleAnalog(u, t);
        sawTrendUp = sawTrendUp || (m.analog(u).status & SimBits::TimeValue) == SimBits::TrendUp;
    }
    EXPECT_TRUE(sawTrendUp);
    EXPECT_NEAR(m.analog(u).value, 21.4, 0.3);
    EXPECT_TRUE(m.analog(u).lastControlled.isValid());
}

TEST(SimModel, PseudoSignalsAndFrozenValuesDoNotWalk)
{
    SimPlant plant = SimPlant::demo();
    plant.simulation.faultsPerHour = 0;
    SimModel m(plant, 13, kStart);
    m.restartClock(0);
    const int u = m.analogPos(1002);
    // The first toggle freezes the value (mode 1) and the second moves to mode 2; once mode 3 is
    // set, toggling is refused and the mode stays 3.
    ASSERT_TRUE(m.togglePseudo('A', u, 0));
    EXPECT_EQ(m.analog(u).pseudoMode, 1);
    const float v = m.analog(u).value;
    for (qint64 t = 1000; t < 60000; t += 1000)
        m.sampleAnalog(u, t);
    EXPECT_EQ(m.analog(u).value, v);
    ASSERT_TRUE(m.togglePseudo('A', u, 60000));
    EXPECT_EQ(m.analog(u).pseudoMode, 2);
    m.setPseudoMode('A', u, 3);
    EXPECT_FALSE(m.togglePseudo('A', u, 61000));
    EXPECT_EQ(m.analog(u).pseudoMode, 3);
}

TEST(SimModel, LimitsAreCheckedBeforeTheyAreTaken)
{
    SimModel m(SimPlant::demo(), 1, kStart);
    m.setMotion(false);
    const int u = m.analogPos(1001);
    const float nan = std::nanf("");
    struct Case { float db, amin, amax, cmin, cmax; bool ok; };
    // Accepted limits keep critical min ≤ alarm min ≤ alarm max ≤ critical max with a non-negative
    // dead band and no NaN; a refused set leaves the previous limits in place.
    const Case cases[] = {
        {0.5f, 100, 120, 90, 130, true},
        {0.5f, 100, 120, 90, 110, false},   // critical max below alarm max
        {0.5f, 121, 120, 90, 130, false},   // alarm min above alarm max
        {-1, 100, 120, 90, 130, false},
        {0.5f, nan, 120, 90, 130, false},
        {0, 115, 115, 115, 115, true},      // all equal is in order
    };
    for (const Case &c : cases) {
        const float before = m.analog(u).alarmMax;
        EXPECT_EQ(m.setLimits(u, c.db, c.amin, c.amax, c.cmin, c.cmax, 1000), c.ok);
        if (c.ok)
            EXPECT_EQ(m.analog(u).alarmMax, c.amax);
        else
            EXPECT_EQ(m.analog(u).alarmMax, before);
    }
    // 115 sits on limits that are all 115: inside.
    EXPECT_FALSE(m.analog(u).status & (SimBits::AlarmLimit | SimBits::CriticalLimit));
}

TEST(SimModel, TimeValuesCarryTheClock)
{
    SimModel m(SimPlant::demo(), 1, kStart);
    const int clock = m.analogPos(1011);
    // Five seconds after the model start is 12:00:05 on the start date.
    m.sampleAnalog(clock, 5000);
    // 2024-06-01 12:00:05 local time, in seconds after 1 January 2000.
    const qint64 expected = QDate(2000, 1, 1).daysTo(QDate(2024, 6, 1)) * 86400 + 12 * 3600 + 5;
    EXPECT_EQ(m.analog(clock).raw, expected);
    EXPECT_EQ(m.analog(clock).status & SimBits::TimeValue, SimBits::TimeValue);
}

// Positions by number through the model's index: every signal of the plant found where
// it stands, unknown numbers not found, and a number given twice found at its first place.
TEST(SimModel, SignalPositionsByNumber)
{
    SimPlant plant = SimPlant::demo();
    // Copies of the first analog and the first digital, with the same numbers, are appended at the
    // end; the loops skip those last entries, and the copies' numbers must resolve to position 0.
    SimAnalog twin = plant.analogs.first();
    twin.name = QStringLiteral("twin");
    plant.analogs << twin;
    SimDigital digitalTwin = plant.digitals.first();
    plant.digitals << digitalTwin;
    const SimModel m(plant, 3, kStart);
    for (qsizetype i = 0; i + 1 < plant.analogs.size(); ++i)
        EXPECT_EQ(m.analogPos(plant.analogs[i].number), int(i)) << plant.analogs[i].number;
    for (qsizetype i = 0; i + 1 < plant.digitals.size(); ++i)
        EXPECT_EQ(m.digitalPos(plant.digitals[i].number), int(i)) << plant.digitals[i].number;
    EXPECT_EQ(m.analogPos(twin.number), 0);
    EXPECT_EQ(m.digitalPos(digitalTwin.number), 0);
    EXPECT_EQ(m.analogPos(-5), -1);
    EXPECT_EQ(m.digitalPos(987654321), -1);
}
