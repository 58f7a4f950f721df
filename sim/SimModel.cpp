/*
 * Keeps the running state of a simulated plant: live copies of each analog, digital and output
 * signal beside the fixed definitions in the SimPlant it was built from. The constructor maps
 * signal numbers to positions and builds the links the motion needs: analogs fed by formula
 * inputs, analogs behind a breaker, and the output or control attached to a signal. tick moves the
 * digital signals (fault episodes, random trips, reclosing) and reaches analogs only through
 * breaker changes; sampleAnalog moves one analog (fault episodes, a noisy walk towards its target,
 * excursions, formulas, trend, limit bands) when asked. Moves and outside changes report altered
 * positions in a Changes. m_motion switches the random motion off, and a negative last time gives
 * a zero step until restartClock or a first sample sets it.
 */
#include "sim/SimModel.h"

#include <algorithm>
#include <cmath>

namespace {

// Each walk step pulls a value towards its target by the factor exp(-dt / tau). kMaxStepSeconds
// caps dt, so a long pause counts as one hour at most.
constexpr double kTauSeconds = 20;          // mean reversion of the walk
constexpr double kExcursionTauSeconds = 8;  // drift during an excursion
constexpr double kEmaTauSeconds = 10;       // smoothing of the trend
constexpr double kMaxStepSeconds = 3600;

QDateTime wallNow(const QDateTime &start, qint64 ms) { return start.addMSecs(ms); }

// A breaker is recognised only by its kind text; tick trips nothing else.
bool isBreaker(const SimDigital &d) { return d.kind == QLatin1String("breaker"); }

} // namespace

// ---------------------------------------------------------------------------------
// Random numbers

quint64 SimRandom::next()
{
    // The state advances by a fixed constant on each call and the sum is scrambled by xor-shifts
    // and multiplications, so equal seeds give equal sequences.
    quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The top 53 bits scaled by 2^-53 give a double in [0, 1).
double SimRandom::uniform() { return double(next() >> 11) * 0x1.0p-53; }

// Box-Muller: each pair of uniforms yields two independent normal values. The cosine one is
// returned and the sine one is kept for the next call; u must be above 0 because log(0) is
// infinite.
double SimRandom::normal()
{
    if (m_hasSpare) {
        m_hasSpare = false;
        return m_spare;
    }
    double u = 0;
    while (u <= 0)
        u = uniform();
    const double v = uniform();
    const double r = std::sqrt(-2 * std::log(u));
    m_spare = r * std::sin(2 * M_PI * v);
    m_hasSpare = true;
    return r * std::cos(2 * M_PI * v);
}

// Treats events as a Poisson process: the chance of at least one in dt seconds is 1 - exp(-rate *
// dt / 3600). At 6 per hour and a 1-second step that is about 0.00167. A zero or negative rate or
// step never fires.
bool SimRandom::chance(double perHour, double dtSeconds)
{
    if (perHour <= 0 || dtSeconds <= 0)
        return false;
    return uniform() < 1 - std::exp(-perHour * dtSeconds / 3600);
}

// ---------------------------------------------------------------------------------
// Set-up

SimModel::SimModel(const SimPlant &plant, quint64 seed, const QDateTime &start)
    : m_plant(plant), m_start(start), m_random(seed)
{
    // Positions follow the plant lists. When two signals share a number, the first one keeps it
    // and the second cannot be found by number.
    const qsizetype na = m_plant.analogs.size(), nd = m_plant.digitals.size();
    m_analogPos.reserve(na);
    m_digitalPos.reserve(nd);
    for (qsizetype i = 0; i < na; ++i)
        if (!m_analogPos.contains(m_plant.analogs[i].number))
            m_analogPos.insert(m_plant.analogs[i].number, int(i));
    for (qsizetype i = 0; i < nd; ++i)
        if (!m_digitalPos.contains(m_plant.digitals[i].number))
            m_digitalPos.insert(m_plant.digitals[i].number, int(i));
    m_analogs.resize(size_t(na));
    m_digitals.resize(size_t(nd));
    m_outputs.resize(size_t(m_plant.outputs.size()));
    // -1 means no output or control. When several outputs or controls name the same signal, the
    // last one in the plant list wins.
    m_outputOfAnalog.assign(size_t(na), -1);
    m_controlOfDigital.assign(size_t(nd), -1);
    m_dependents.resize(size_t(na));
    m_behindBreaker.resize(size_t(nd));

    for (qsizetype i = 0; i < nd; ++i) {
        const SimDigital &d = m_plant.digitals[i];
        SimDigitalLive &l = m_digitals[size_t(i)];
        l.state = d.state;
        l.pseudoMode = d.pseudoMode;
        l.measurementAllowed = d.measurementAllowed;
        l.lastChanged = start;
    }
    for (qsizetype i = 0; i < na; ++i) {
        const SimAnalog &d = m_plant.analogs[i];
        SimAnalogLive &l = m_analogs[size_t(i)];
        l.value = d.value;
        l.ema = d.value;
        l.pseudoMode = d.pseudoMode;
        l.measurementAllowed = d.measurementAllowed;
        l.deadband = d.deadband;
        l.alarmMin = d.alarmMin;
        l.alarmMax = d.alarmMax;
        l.criticalMin = d.criticalMin;
        l.criticalMax = d.criticalMax;
        l.lastChanged = start;
        // Each formula input lists this analog as a dependent, so a change of the input can bring
        // it into a Changes. Inputs with unknown numbers are skipped.
        for (const SimFormulaTerm &t : d.formula) {
            const int in = analogPos(t.signal);
            if (in >= 0)
                m_dependents[size_t(in)].push_back(int(i));
        }
        // -1 means no breaker; otherwise the analog is held at 0 while that digital is not in
        // state 1.
        if (d.breaker != -1) {
            const int b = digitalPos(d.breaker);
            if (b >= 0)
                m_behindBreaker[size_t(b)].push_back(int(i));
        }
    }
    // The spread of a calculated signal comes from its inputs.
    m_noise.resize(size_t(na));
    // Example: 2 * A + B with input noises 0.5 and 0.2 and own noise 0 gives 1.2, which later sets
    // the trend threshold of the calculated signal.
    for (qsizetype i = 0; i < na; ++i) {
        const SimAnalog &d = m_plant.analogs[i];
        double n = d.noise;
        for (const SimFormulaTerm &t : d.formula)
            n += std::abs(double(t.factor)) * double(m_plant.analogs[analogPos(t.signal)].noise);
        m_noise[size_t(i)] = n;
    }
    for (qsizetype i = 0; i < m_plant.outputs.size(); ++i) {
        const SimOutput &o = m_plant.outputs[i];
        SimOutputLive &l = m_outputs[size_t(i)];
        l.value = o.value;
        l.useFormula = o.useFormula;
        l.flags = SimBits::Executed;
        const int a = analogPos(o.analog);
        if (a >= 0)
            m_outputOfAnalog[size_t(a)] = int(i);
    }
    for (qsizetype i = 0; i < m_plant.controls.size(); ++i) {
        const int d = digitalPos(m_plant.controls[i].digital);
        if (d >= 0)
            m_controlOfDigital[size_t(d)] = int(i);
    }
    // Starting values: formulas, breakers, limits and the clock as they are at start.
    for (qsizetype i = 0; i < na; ++i) {
        SimAnalogLive &l = m_analogs[size_t(i)];
        const SimAnalog &d = m_plant.analogs[i];
        // Starting formulas read the inputs' plant values, so an input that is itself calculated
        // counts with its configured value, not its computed one.
        if (!d.formula.isEmpty()) {
            double sum = 0;
            for (const SimFormulaTerm &t : d.formula)
                sum += double(t.factor) * double(m_plant.analogs[analogPos(t.signal)].value);
            l.value = float(sum);
            l.ema = sum;
        }
        // An open breaker overrides a formula result as well.
        if (breakerOpen(d))
            l.value = 0;
        if (d.timeValue)
            l.raw = timeValueOf(d, 0);
        evaluate(l, d);
        l.status = analogStatus(l, d);
    }
}

// Sets every analog's last time and the tick's last time to nowMs, so the next step measures from
// here instead of catching up a gap.
void SimModel::restartClock(qint64 nowMs)
{
    for (SimAnalogLive &l : m_analogs)
        l.lastMs = nowMs;
    m_lastTickMs = nowMs;
}

int SimModel::analogPos(qint32 number) const { return m_analogPos.value(number, -1); }

int SimModel::digitalPos(qint32 number) const { return m_digitalPos.value(number, -1); }

// Outputs have no number map: this is a linear search, and the first match wins.
int SimModel::outputPos(qint32 number) const
{
    for (qsizetype i = 0; i < m_plant.outputs.size(); ++i)
        if (m_plant.outputs[i].number == number)
            return int(i);
    return -1;
}

int SimModel::outputOfAnalog(int pos) const { return m_outputOfAnalog[size_t(pos)]; }
int SimModel::controlOfDigital(int pos) const { return m_controlOfDigital[size_t(pos)]; }

// Copies the plant definition and overlays the settings that change at run time, so definition
// messages show what the operator set; the live value is not copied.
SimAnalog SimModel::analogDefinition(int pos) const
{
    SimAnalog a = m_plant.analogs[pos];
    const SimAnalogLive &l = m_analogs[size_t(pos)];
    a.deadband = l.deadband;
    a.alarmMin = l.alarmMin;
    a.alarmMax = l.alarmMax;
    a.criticalMin = l.criticalMin;
    a.criticalMax = l.criticalMax;
    a.pseudoMode = l.pseudoMode;
    a.measurementAllowed = l.measurementAllowed;
    return a;
}

SimDigital SimModel::digitalDefinition(int pos) const
{
    SimDigital d = m_plant.digitals[pos];
    const SimDigitalLive &l = m_digitals[size_t(pos)];
    d.pseudoMode = l.pseudoMode;
    d.measurementAllowed = l.measurementAllowed;
    d.state = l.state;
    return d;
}

// Of the fault bits, only CommError shows in the status; an Invalid episode shows through
// digitalQuality instead.
quint16 SimModel::digitalStatus(int pos) const
{
    const SimDigitalLive &l = m_digitals[size_t(pos)];
    return l.status | (l.fault & SimBits::CommError);
}

// An Invalid fault clears the QualityValid bit in the result, not in the stored quality, so the
// bit returns when the episode ends.
quint16 SimModel::digitalQuality(int pos) const
{
    const SimDigitalLive &l = m_digitals[size_t(pos)];
    return (l.fault & SimBits::Invalid) ? quint16(l.quality & ~SimBits::QualityValid) : l.quality;
}

// Counts calendar days from the start of 2000 on the local date and adds the whole seconds of the
// day, dropping milliseconds: one day and 65.9 seconds later gives 86400 + 65 = 86465.
qint32 SimModel::secondsSince2000(const QDateTime &t)
{
    const qint64 days = QDate(2000, 1, 1).daysTo(t.date());
    return qint32(days * 86400 + t.time().msecsSinceStartOfDay() / 1000);
}

qint32 SimModel::secondsSince2000(qint64 nowMs) const { return secondsSince2000(wallNow(m_start, nowMs)); }

qint32 SimModel::timeValueOf(const SimAnalog &d, qint64 nowMs) const
{
    // -1 means the time value shows the current wall time, m_start plus nowMs.
    if (d.timeOf == -1)
        return secondsSince2000(nowMs);
    // The last change of the digital signal (its start when it has not changed yet).
    return secondsSince2000(m_digitals[size_t(digitalPos(d.timeOf))].lastChanged);
}

// A negative per-signal rate means the plant-wide rate applies; 0 switches faults off for this
// signal.
double SimModel::faultRate(const SimSignalBase &s) const
{
    return s.faultsPerHour >= 0 ? s.faultsPerHour : m_plant.simulation.faultsPerHour;
}

// Any state other than 1 counts as open. An unknown or deleted breaker leaves the analog alone.
bool SimModel::breakerOpen(const SimAnalog &d) const
{
    if (d.breaker == -1)
        return false;
    const int b = digitalPos(d.breaker);
    return b >= 0 && !m_digitals[size_t(b)].deleted && m_digitals[size_t(b)].state != 1;
}

float SimModel::target(int pos) const
{
    const SimAnalog &d = m_plant.analogs[pos];
    // An attached output drives the walk unless it is set to use the formula; otherwise the
    // nominal value is the target.
    const int o = m_outputOfAnalog[size_t(pos)];
    if (o >= 0 && !m_outputs[size_t(o)].useFormula)
        return m_outputs[size_t(o)].value;
    return d.nominal;
}

// ---------------------------------------------------------------------------------
// Status

void SimModel::evaluate(SimAnalogLive &l, const SimAnalog &d)
{
    // All four limits at 0 mean no limits, and time values have no band: both give class 0. A
    // negative dead band counts as 0. With alarm 0..100, critical -10..120 and dead band 2, a
    // value of 101 enters class 1, 99 stays in it because it is above 98, and 97.5 drops it to 0.
    if (d.timeValue || !(l.alarmMin != 0 || l.alarmMax != 0 || l.criticalMin != 0 || l.criticalMax != 0)) {
        l.limitClass = 0;
        return;
    }
    const double v = l.value;
    const double h = std::max(0.0f, l.deadband);
    // Entering a band needs the limit crossed; leaving it needs the value back inside
    // by the dead band, so that a value on the limit does not flicker.
    const bool critical = v > l.criticalMax || v < l.criticalMin;
    const bool alarm = v > l.alarmMax || v < l.alarmMin;
    const bool stillCritical = v > l.criticalMax - h || v < l.criticalMin + h;
    const bool stillAlarm = v > l.alarmMax - h || v < l.alarmMin + h;
    int c = critical ? 2 : alarm ? 1 : 0;
    if (l.limitClass == 2 && c < 2 && stillCritical)
        c = 2;
    else if (l.limitClass >= 1 && c < 1 && stillAlarm)
        c = 1;
    l.limitClass = c;
}

quint16 SimModel::analogStatus(const SimAnalogLive &l, const SimAnalog &d) const
{
    // A status set through setAnalog stays exactly as given until a later setAnalog with status -1
    // clears statusFixed.
    if (l.statusFixed)
        return l.status;
    quint16 s = SimBits::Confirmed | l.fault;
    if (!d.calculated)
        s |= SimBits::FieldRequestable;
    // Time values carry no trend or limit bits.
    if (d.timeValue)
        return s | SimBits::TimeValue;
    s |= l.trend;
    if (l.limitClass == 2)
        s |= SimBits::CriticalLimit;
    else if (l.limitClass == 1)
        s |= SimBits::AlarmLimit;
    return s;
}

// ---------------------------------------------------------------------------------
// Analog motion

bool SimModel::sampleAnalog(int pos, qint64 nowMs)
{
    // Returns whether the value, the raw time value or the status changed. A deleted signal or a
    // clock that went backwards changes nothing; in the second case lastMs stays, so the next call
    // measures from the older time.
    SimAnalogLive &l = m_analogs[size_t(pos)];
    const SimAnalog &d = m_plant.analogs[pos];
    if (l.deleted)
        return false;
    const float oldValue = l.value;
    const qint32 oldRaw = l.raw;
    const quint16 oldStatus = l.status;
    const double dt = l.lastMs < 0 ? 0 : std::min(kMaxStepSeconds, double(nowMs - l.lastMs) / 1000);
    if (dt < 0)
        return false;
    l.lastMs = nowMs;

    const bool calculated = !d.formula.isEmpty();
    // Fault episodes run only with motion on, a non-zero step and no formula; a calculated signal
    // takes its fault from its inputs instead. A new episode is CommError with probability 0.6,
    // Invalid 0.2 or NotTopical 0.2, and lasts until faultUntilMs.
    if (m_motion && dt > 0 && !calculated) {
        // Quality episodes.
        if (l.fault && nowMs >= l.faultUntilMs) {
            l.fault = 0;
        } else if (!l.fault && m_random.chance(faultRate(d), dt)) {
            const double r = m_random.uniform();
            l.fault = r < 0.6 ? SimBits::CommError : r < 0.8 ? SimBits::Invalid : SimBits::NotTopical;
            l.faultUntilMs = nowMs + qint64(m_random.uniform(8, 30) * 1000);
        }
    }
    // CommError, NotTopical or a pseudo mode below 2 freeze the value; an Invalid fault lets it
    // keep moving.
    const bool frozen = (l.fault & (SimBits::CommError | SimBits::NotTopical)) || l.pseudoMode < 2;

    if (frozen) {
        // A value that does not come from the field stays as it is.
    } else if (d.timeValue) {
        l.raw = timeValueOf(d, nowMs);
    } else if (calculated) {
        // Inputs are sampled first at the same nowMs, so the sum uses current values; an input
        // already sampled at this time gets a zero step. Any faulty or deleted input marks the
        // result Invalid.
        double sum = 0;
        quint16 faults = 0;
        for (const SimFormulaTerm &t : d.formula) {
            const int in = analogPos(t.signal);
            sampleAnalog(in, nowMs);
            const SimAnalogLive &input = m_analogs[size_t(in)];
            sum += double(t.factor) * double(input.value);
            faults |= input.deleted ? quint16(SimBits::Invalid) : input.fault;
        }
        l.value = float(sum);
        l.fault = faults ? quint16(SimBits::Invalid) : quint16(0);
    } else if (m_motion && dt > 0) {
        // An open breaker zeroes the value and ends any excursion.
        if (breakerOpen(d)) {
            l.value = 0;
            l.excursionUntilMs = -1;
        } else {
            // Excursions towards or past a limit, now and then.
            const double rate = d.excursionsPerHour >= 0 ? d.excursionsPerHour : m_plant.simulation.excursionsPerHour;
            if (l.excursionUntilMs >= 0 && nowMs >= l.excursionUntilMs) {
                l.excursionUntilMs = -1;
            } else if (l.excursionUntilMs < 0 && d.hasLimits() && m_random.chance(rate, dt)) {
                const bool up = m_random.uniform() < 0.5;
                const bool critical = m_random.uniform() < 0.25;
                const double span = std::max(double(l.alarmMax - l.alarmMin) * 0.02, double(d.noise));
                double t;
                if (critical)
                    t = up ? l.criticalMax + span : l.criticalMin - span;
                else
                    t = up ? (l.alarmMax + l.criticalMax) / 2.0 : (l.alarmMin + l.criticalMin) / 2.0;
                // A limit at the end of the scale (a current's 0) cannot be passed.
                if (d.scaleHigh > d.scaleLow)
                    t = std::clamp(t, double(d.scaleLow), double(d.scaleHigh));
                l.excursionTarget = t;
                l.excursionUntilMs = nowMs + qint64(m_random.uniform(20, 60) * 1000);
            }
            const bool excursion = l.excursionUntilMs >= 0;
            // The distance to the target shrinks by a = exp(-dt / tau), and the noise is scaled by
            // sqrt(1 - a*a), so the spread settles at the noise value whatever the step length.
            // With dt 1 and tau 20, a is about 0.951, so 110 moves to about 109.5 towards 100
            // before noise.
            const double mu = excursion ? l.excursionTarget : double(target(pos));
            const double a = std::exp(-dt / (excursion ? kExcursionTauSeconds : kTauSeconds));
            double x = mu + (double(l.value) - mu) * a;
            if (d.noise > 0)
                x += double(d.noise) * std::sqrt(std::max(0.0, 1 - a * a)) * m_random.normal();
            // The clamp applies only when the scale is a real range.
            if (d.scaleHigh > d.scaleLow)
                x = std::clamp(x, double(d.scaleLow), double(d.scaleHigh));
            l.value = float(x);
        }
    }

    // Trend: the smoothed value moving faster than the noise explains.
    if (!d.timeValue && dt > 0) {
        const double e = std::exp(-dt / kEmaTauSeconds);
        const double ema = double(l.value) + (l.ema - double(l.value)) * e;
        const double slope = (ema - l.ema) / dt;
        l.ema = ema;
        // The slope of the 10-second moving average is compared per second with this threshold.
        // With noise 1 and dead band 3 it is max(0.15, 0.1, 1e-6) = 0.15.
        const double threshold = std::max({3 * m_noise[size_t(pos)] / kTauSeconds, double(l.deadband) / 30, 1e-6});
        l.trend = slope > threshold ? SimBits::TrendUp : slope < -threshold ? SimBits::TrendDown : 0;
    }
    evaluate(l, d);
    l.status = analogStatus(l, d);
    // lastChanged moves only on a real change, so a steady signal keeps the time of its last move.
    const bool changed = l.value != oldValue || l.raw != oldRaw || l.status != oldStatus;
    if (changed)
        l.lastChanged = wallNow(m_start, nowMs);
    return changed;
}

// Adds only direct dependents, each once, and skips deleted ones; a dependent of a dependent is
// not added here.
void SimModel::addDependents(int pos, Changes &out)
{
    for (int dep : m_dependents[size_t(pos)])
        if (!m_analogs[size_t(dep)].deleted && !out.analogs.contains(dep))
            out.analogs << dep;
}

// ---------------------------------------------------------------------------------
// Digital motion

void SimModel::setIndication(const SimDigital &breaker, bool tripped, qint64 nowMs, Changes &out)
{
    // A trip drives the indication to the opposite of its normal state (normal 1 gives 2, any
    // other gives 1) and clears Confirmed; the return sets it back to normal and Confirmed. An
    // indication already in that state is not listed.
    if (breaker.indication == -1)
        return;
    const int p = digitalPos(breaker.indication);
    if (p < 0 || m_digitals[size_t(p)].deleted)
        return;
    SimDigitalLive &l = m_digitals[size_t(p)];
    const int normal = m_plant.digitals[p].normalState;
    const int state = tripped ? (normal == 1 ? 2 : 1) : normal;
    if (l.state == state)
        return;
    l.state = state;
    l.status = tripped ? quint16(l.status & ~SimBits::Confirmed) : quint16(l.status | SimBits::Confirmed);
    l.lastChanged = wallNow(m_start, nowMs);
    if (!out.digitals.contains(p))
        out.digitals << p;
}

void SimModel::breakerChanged(int pos, qint64 nowMs, Changes &out)
{
    // With motion on, lastMs is pulled back to at most nowMs - 1, so the step is positive and the
    // walk branch zeroes or releases the value at once. Without motion only calculated and
    // time-value analogs follow. A changed analog also brings its direct dependents into out.
    for (int a : m_behindBreaker[size_t(pos)]) {
        if (m_analogs[size_t(a)].deleted)
            continue;
        if (m_motion)
            m_analogs[size_t(a)].lastMs = std::min(m_analogs[size_t(a)].lastMs, nowMs - 1);
        if (sampleAnalog(a, nowMs)) {
            if (!out.analogs.contains(a))
                out.analogs << a;
            addDependents(a, out);
        }
    }
}

SimModel::Changes SimModel::tick(qint64 nowMs)
{
    // With motion off nothing moves. The step comes from the previous tick and is capped at one
    // hour; a zero or negative step ends the tick early, after m_lastTickMs has already moved to
    // nowMs.
    Changes out;
    if (!m_motion)
        return out;
    const double dt = m_lastTickMs < 0 ? 0 : std::min(kMaxStepSeconds, double(nowMs - m_lastTickMs) / 1000);
    m_lastTickMs = nowMs;
    if (dt <= 0)
        return out;
    for (qsizetype i = 0; i < m_plant.digitals.size(); ++i) {
        const SimDigital &d = m_plant.digitals[i];
        SimDigitalLive &l = m_digitals[size_t(i)];
        if (l.deleted)
            continue;
        const int p = int(i);
        bool changed = false;
        if (l.fault && nowMs >= l.faultUntilMs) {
            l.fault = 0;
            changed = true;
        } else if (!l.fault && m_random.chance(faultRate(d), dt)) {
            // Digital fault episodes are CommError with probability 0.7 and Invalid otherwise.
            l.fault = m_random.uniform() < 0.7 ? SimBits::CommError : SimBits::Invalid;
            l.faultUntilMs = nowMs + qint64(m_random.uniform(8, 30) * 1000);
            changed = true;
        }
        // A due reclose returns the breaker to its normal state, confirms it, resets its
        // indication and lets the analogs behind it recover.
        if (l.recloseAtMs >= 0 && nowMs >= l.recloseAtMs) {
            l.recloseAtMs = -1;
            l.state = d.normalState;
            l.status |= SimBits::Confirmed;
            l.lastChanged = wallNow(m_start, nowMs);
            changed = true;
            setIndication(d, false, nowMs, out);
            breakerChanged(p, nowMs, out);
        } else if (isBreaker(d) && d.normalState == 1 && l.state == 1 && l.pseudoMode >= 2 && !l.fault
                   && l.recloseAtMs < 0) {
            // Random trips hit only breakers whose normal state is 1 and that are closed, not in
            // pseudo mode, free of faults and not waiting to reclose.
            const double rate = d.tripsPerHour >= 0 ? d.tripsPerHour : m_plant.simulation.tripsPerHour;
            if (m_random.chance(rate, dt)) {
                const Changes c = trip(p, nowMs);
                for (int a : c.analogs)
                    if (!out.analogs.contains(a))
                        out.analogs << a;
                for (int x : c.digitals)
                    if (!out.digitals.contains(x))
                        out.digitals << x;
            }
        }
        // A trip lists the breaker through trip's Changes; changed covers only fault and reclose
        // moves.
        if (changed && !out.digitals.contains(p))
            out.digitals << p;
    }
    return out;
}

SimModel::Changes SimModel::trip(int pos, qint64 nowMs)
{
    // Sets state 2 and clears Confirmed whatever the current state is. A negative per-signal
    // reclose time takes the plant default; reclosing is scheduled only with motion on and a
    // positive delay, so otherwise the signal stays in state 2 until changed from outside.
    Changes out;
    SimDigitalLive &l = m_digitals[size_t(pos)];
    const SimDigital &d = m_plant.digitals[pos];
    if (l.deleted)
        return out;
    l.state = 2;
    l.status &= quint16(~SimBits::Confirmed);
    l.lastChanged = wallNow(m_start, nowMs);
    const int reclose = d.recloseSeconds >= 0 ? d.recloseSeconds : m_plant.simulation.recloseSeconds;
    l.recloseAtMs = m_motion && reclose > 0 ? nowMs + qint64(reclose) * 1000 : -1;
    out.digitals << pos;
    setIndication(d, true, nowMs, out);
    breakerChanged(pos, nowMs, out);
    return out;
}

// ---------------------------------------------------------------------------------
// Changes from outside

SimModel::Changes SimModel::setAnalog(int pos, double value, int status, qint64 nowMs)
{
    // A time value stores the number as raw, clamped to the int32 range; any other signal takes it
    // as a float value. The average, trend and excursion restart here, so the next sample reports
    // no trend from the jump.
    Changes out;
    SimAnalogLive &l = m_analogs[size_t(pos)];
    const SimAnalog &d = m_plant.analogs[pos];
    if (l.deleted)
        return out;
    if (d.timeValue)
        l.raw = qint32(std::clamp(value, -2147483648.0, 2147483647.0));
    else
        l.value = float(value);
    l.ema = double(l.value);
    l.trend = 0;
    l.excursionUntilMs = -1;
    l.lastMs = nowMs;
    // status >= 0 freezes the status as given; -1 lets analogStatus compute it again.
    l.statusFixed = status >= 0;
    if (l.statusFixed)
        l.status = quint16(status);
    evaluate(l, d);
    l.status = analogStatus(l, d);
    l.lastChanged = wallNow(m_start, nowMs);
    out.analogs << pos;
    // Dependents are listed before they are resampled at the same nowMs, so they appear in out
    // even when their value comes out the same.
    addDependents(pos, out);
    for (int dep : m_dependents[size_t(pos)])
        sampleAnalog(dep, nowMs);
    return out;
}

SimModel::Changes SimModel::setDigital(int pos, int state, int status, int quality, qint64 nowMs)
{
    // status -1 gives Confirmed alone. A state set from outside ends any fault episode and cancels
    // a pending reclose. The analogs behind the signal follow, but a breaker's indication signal
    // is not changed here.
    Changes out;
    SimDigitalLive &l = m_digitals[size_t(pos)];
    if (l.deleted)
        return out;
    l.state = state;
    l.status = status >= 0 ? quint16(status) : quint16(SimBits::Confirmed);
    l.quality = quint16(quality);
    l.fault = 0;
    l.recloseAtMs = -1;
    l.lastChanged = wallNow(m_start, nowMs);
    out.digitals << pos;
    breakerChanged(pos, nowMs, out);
    return out;
}

SimModel::Changes SimModel::setOutput(int pos, float value, quint16 flags, bool useFormula, qint64 nowMs)
{
    // Returns an empty Changes: the new value enters only through target() at the analog's next
    // sample, and only when useFormula is false.
    Changes out;
    SimOutputLive &o = m_outputs[size_t(pos)];
    o.value = value;
    o.flags = flags;
    o.useFormula = useFormula;
    const int a = analogPos(m_plant.outputs[pos].analog);
    if (a >= 0 && !m_analogs[size_t(a)].deleted)
        m_analogs[size_t(a)].lastControlled = wallNow(m_start, nowMs);
    return out;
}

void SimModel::setMeasurementAllowed(char family, int pos, bool allowed)
{
    // Any family other than 'A' is taken as digital, here and in the other family setters below.
    if (family == 'A')
        m_analogs[size_t(pos)].measurementAllowed = allowed;
    else
        m_digitals[size_t(pos)].measurementAllowed = allowed;
}

bool SimModel::togglePseudo(char family, int pos, qint64 nowMs)
{
    int &mode = family == 'A' ? m_analogs[size_t(pos)].pseudoMode : m_digitals[size_t(pos)].pseudoMode;
    // Only modes 1 and 2 toggle; any other mode is left as it is and false is returned.
    if (mode != 1 && mode != 2)
        return false;
    mode = mode == 2 ? 1 : 2;
    if (family == 'A') {
        SimAnalogLive &l = m_analogs[size_t(pos)];
        l.lastMs = nowMs;   // a pseudo value does not walk: no catching up afterwards
        l.lastChanged = wallNow(m_start, nowMs);
    } else {
        m_digitals[size_t(pos)].lastChanged = wallNow(m_start, nowMs);
    }
    return true;
}

// Sets any mode without checks and without touching lastMs or lastChanged.
void SimModel::setPseudoMode(char family, int pos, int mode)
{
    (family == 'A' ? m_analogs[size_t(pos)].pseudoMode : m_digitals[size_t(pos)].pseudoMode) = mode;
}

bool SimModel::setLimits(int pos, float deadband, float alarmMin, float alarmMax, float criticalMin, float criticalMax,
                         qint64 nowMs)
{
    // Rejects NaN or infinite values, a negative dead band, and limits out of the order
    // criticalMin <= alarmMin <= alarmMax <= criticalMax; on rejection nothing changes.
    for (float f : {deadband, alarmMin, alarmMax, criticalMin, criticalMax})
        if (!std::isfinite(f))
            return false;
    if (deadband < 0 || criticalMin > alarmMin || alarmMin > alarmMax || alarmMax > criticalMax)
        return false;
    SimAnalogLive &l = m_analogs[size_t(pos)];
    l.deadband = deadband;
    l.alarmMin = alarmMin;
    l.alarmMax = alarmMax;
    l.criticalMin = criticalMin;
    l.criticalMax = criticalMax;
    // limitClass is reset so the hold of the old band does not carry over to the new limits, and a
    // running excursion aimed at the old limits ends.
    l.limitClass = 0;
    l.excursionUntilMs = -1;
    evaluate(l, m_plant.analogs[pos]);
    l.status = analogStatus(l, m_plant.analogs[pos]);
    l.lastControlled = wallNow(m_start, nowMs);
    return true;
}

void SimModel::remove(char family, int pos)
{
    // Deleting only marks the signal. Positions stay, so the indexes of other signals do not
    // shift, and the moves skip deleted signals.
    if (family == 'A')
        m_analogs[size_t(pos)].deleted = true;
    else
        m_digitals[size_t(pos)].deleted = true;
}
