#pragma once

#include "sim/SimPlant.h"

#include <QDateTime>
#include <QHash>

#include <vector>

// Status and quality bits of the signal messages.
namespace SimBits {
enum : quint16 {
    Executed = 0x0001,         // digital: the last control was executed
    CommError = 0x0002,
    AlarmLimit = 0x0004,       // outside the alarm limits
    CriticalLimit = 0x0008,    // outside the critical limits
    Invalid = 0x0200,
    TrendDown = 0x0400,
    TrendUp = 0x0800,
    TimeValue = 0x0C00,        // both trend bits: the value is a time
    Confirmed = 0x1000,        // clear: the change is not confirmed yet
    FieldRequestable = 0x4000, // the value may be requested from the field
    NotTopical = 0x8000,
    Faults = CommError | Invalid | NotTopical,
    QualityValid = 0x0001,     // digital quality word
};
}

// A small deterministic random generator (splitmix64): the same seed gives the same run
// on every platform.
class SimRandom
{
public:
    explicit SimRandom(quint64 seed = 1) : m_state(seed) {}
    quint64 next();
    double uniform();                      // [0, 1)
    double uniform(double a, double b) { return a + (b - a) * uniform(); }
    double normal();                       // standard normal
    // True with the probability of at least one event of a Poisson process with this
    // rate per hour within dtSeconds.
    bool chance(double perHour, double dtSeconds);

private:
    quint64 m_state;
    double m_spare = 0;
    bool m_hasSpare = false;
};

struct SimAnalogLive
{
    float value = 0;
    qint32 raw = 0;                 // time values: seconds after 1 January 2000
    quint16 status = 0;             // as sent
    int pseudoMode = 2;
    bool measurementAllowed = true;
    float deadband = 0, alarmMin = 0, alarmMax = 0, criticalMin = 0, criticalMax = 0;
    bool deleted = false;
    bool statusFixed = false;       // the status was set from outside and is kept as it is
    int limitClass = 0;             // 0 normal, 1 outside the alarm limits, 2 outside the critical ones
    qint64 lastMs = -1;             // model time of the last step
    double ema = 0;                 // smoothed value for the trend bits
    quint16 trend = 0;
    quint16 fault = 0;
    qint64 faultUntilMs = 0;
    double excursionTarget = 0;
    qint64 excursionUntilMs = -1;
    QDateTime lastChanged, lastControlled;
};

struct SimDigitalLive
{
    int state = 1;
    quint16 status = SimBits::Confirmed;
    quint16 quality = SimBits::QualityValid;
    int pseudoMode = 2;
    bool measurementAllowed = true;
    bool deleted = false;
    qint64 lastMs = -1;
    qint64 recloseAtMs = -1;        // a tripped breaker closes again then
    quint16 fault = 0;              // CommError, or Invalid standing for a bad quality word
    qint64 faultUntilMs = 0;
    QDateTime lastChanged, lastControlled;
};

struct SimOutputLive
{
    float value = 0;
    quint16 flags = 0;              // 0x0001 succeeded, 0x0002 communication error, 0x0200 forbidden
    bool useFormula = false;
    int lockedBy = 0;               // client id holding the lock, 0 none
};

// The live plant: the state of every signal and how it moves. Pure logic on a model
// clock in milliseconds that the caller supplies (the server's running time, or any
// sequence a test chooses), so that a seeded run is reproducible.
//
// Motion: an analog measurement wanders around its nominal value (or the set value of
// its analog output) as a mean-reverting random walk whose spread is its `noise`, now
// and then drifts towards or past a limit (an excursion), and is held inside its scale.
// Limit bits follow the limits with the dead band as hysteresis; the trend bits show a
// value moving faster than its noise explains. Signals suffer quality episodes now and
// then (communication error and not topical freeze the value; invalid marks it).
// Breakers trip and close again after a while; measurements behind an open breaker
// fall to 0. Calculated signals are the sums of their formula terms; time values carry
// the clock or the time of a digital signal's last change. Without motion nothing
// changes by itself (formulas and clocks still follow their inputs).
//
// Analog signals step lazily: sampleAnalog() advances one signal to the given time.
// Breakers and digital quality move in tick(), which the server runs every half second.
class SimModel
{
public:
    explicit SimModel(const SimPlant &plant = SimPlant(), quint64 seed = 1,
                      const QDateTime &start = QDateTime::currentDateTime());

    const SimPlant &plant() const { return m_plant; }
    void setMotion(bool on) { m_motion = on; }
    bool motion() const { return m_motion; }
    void setSeed(quint64 seed) { m_random = SimRandom(seed); }
    // Motion goes on from nowMs (after a pause nothing catches up).
    void restartClock(qint64 nowMs);

    // Positions in the plant's lists, -1 when unknown (deleted signals keep theirs).
    int analogPos(qint32 number) const;
    int digitalPos(qint32 number) const;
    int outputPos(qint32 number) const;
    int outputOfAnalog(int analogPos) const;      // output position, -1 none
    int controlOfDigital(int digitalPos) const;   // control position, -1 none

    const SimAnalogLive &analog(int pos) const { return m_analogs[size_t(pos)]; }
    const SimDigitalLive &digital(int pos) const { return m_digitals[size_t(pos)]; }
    const SimOutputLive &output(int pos) const { return m_outputs[size_t(pos)]; }
    SimOutputLive &output(int pos) { return m_outputs[size_t(pos)]; }

    // The status and quality words a digital signal sends (its quality episodes added).
    quint16 digitalStatus(int pos) const;
    quint16 digitalQuality(int pos) const;

    // The plant definition with the live values that definitions carry (limits, dead
    // band, pseudo mode, measuring flag).
    SimAnalog analogDefinition(int pos) const;
    SimDigital digitalDefinition(int pos) const;

    // Advances an analog signal to nowMs; returns true when what it sends changed.
    bool sampleAnalog(int pos, qint64 nowMs);

    struct Changes
    {
        QList<int> analogs, digitals;   // positions
        bool isEmpty() const { return analogs.isEmpty() && digitals.isEmpty(); }
    };
    // Breaker trips and recloses, digital quality episodes, up to nowMs.
    Changes tick(qint64 nowMs);

    // Changes from outside. status -1: the model's own status (limits, quality);
    // another value is kept as given until the next set. Each returns the signals whose
    // messages changed (the signal itself, calculated signals using it, measurements
    // behind a breaker).
    Changes setAnalog(int pos, double value, int status, qint64 nowMs);
    Changes setDigital(int pos, int state, int status, int quality, qint64 nowMs);
    // Trips (opens) a breaker the way the motion does: unconfirmed, closed again after
    // its reclose time when motion is on.
    Changes trip(int pos, qint64 nowMs);
    Changes setOutput(int pos, float value, quint16 flags, bool useFormula, qint64 nowMs);
    void setMeasurementAllowed(char family, int pos, bool allowed);
    // 2 <-> 1; false for signals without a pseudo toggle (0 and 3).
    bool togglePseudo(char family, int pos, qint64 nowMs);
    void setPseudoMode(char family, int pos, int mode);
    // Checks and stores new limits; false (and nothing changed) when they are not in
    // order criticalMin <= alarmMin <= alarmMax <= criticalMax or not finite.
    bool setLimits(int pos, float deadband, float alarmMin, float alarmMax, float criticalMin, float criticalMax,
                   qint64 nowMs);
    void remove(char family, int pos);

    // Wall time of a model time, and seconds after 1 January 2000 (local time).
    QDateTime wallTime(qint64 nowMs) const { return m_start.addMSecs(nowMs); }
    qint32 secondsSince2000(qint64 nowMs) const;
    static qint32 secondsSince2000(const QDateTime &t);

private:
    void evaluate(SimAnalogLive &l, const SimAnalog &d);
    quint16 analogStatus(const SimAnalogLive &l, const SimAnalog &d) const;
    void breakerChanged(int digitalPos, qint64 nowMs, Changes &out);
    void addDependents(int analogPos, Changes &out);
    void setIndication(const SimDigital &breaker, bool tripped, qint64 nowMs, Changes &out);
    float target(int pos) const;
    qint32 timeValueOf(const SimAnalog &d, qint64 nowMs) const;
    double faultRate(const SimSignalBase &s) const;
    bool breakerOpen(const SimAnalog &d) const;

    SimPlant m_plant;
    QDateTime m_start;
    SimRandom m_random;
    bool m_motion = true;
    std::vector<SimAnalogLive> m_analogs;
    std::vector<SimDigitalLive> m_digitals;
    std::vector<SimOutputLive> m_outputs;
    std::vector<int> m_outputOfAnalog, m_controlOfDigital;
    // Signal number -> position (the first signal with that number), so that a client
    // subscribing its signals one by one costs one lookup each, not a pass over the plant.
    QHash<qint32, int> m_analogPos, m_digitalPos;
    std::vector<double> m_noise;                   // spread of each analog signal
    std::vector<std::vector<int>> m_dependents;    // analog position -> calculated analogs using it
    std::vector<std::vector<int>> m_behindBreaker; // digital position -> analogs behind it
    qint64 m_lastTickMs = -1;
};
