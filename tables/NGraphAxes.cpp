/*
 * Scales the chart's value axes and lays them out in horizontal bands. The axisnum helpers round
 * ranges and steps to 1-2-5 style values. CAxis and CLevel hold the axes and bands, and CAxes
 * moves signals between axes and applies the chosen style. Attaching a signal updates the axis
 * limits, colour and title, and can write the column's flag bits, then rescales that axis. Rescale
 * first brings the chart's min/max pyramids up to date, then runs the style per axis or, for the
 * row and common-tick styles, over all axes together, and finally picks the grid owner.
 */
#include "tables/NGraphAxes.h"

#include "tables/NGraphUnit.h"

#include <algorithm>
#include <cmath>

namespace axisnum {

namespace {
constexpr double Eps = 1e-9;
// Zero counts as positive, so a zero input keeps a factor of 1.
double signOf(double x) { return x < 0 ? -1.0 : 1.0; }
} // namespace

// Scales |x| by tens into about [1, 10) and counts the shifts, e.g. 0.032 gives 3.2 with exponent
// -2. Values within a relative 1e-12 of a power of ten count as that power, so 9.999999999999999
// gives a mantissa of about 1 and an exponent one higher. Input at or below Tiny returns 0 with
// exponent 0, which callers test for.
double normalise(double x, int &exponent)
{
    exponent = 0;
    double a = std::fabs(x);
    if (a <= Tiny)
        return 0;
    while (a >= 10.0 * (1 - 1e-12)) {
        a /= 10;
        ++exponent;
    }
    while (a < 1.0 * (1 - 1e-12)) {
        a *= 10;
        --exponent;
    }
    return a;
}

// Rounds the mantissa up to a multiple of m, then restores sign and exponent. Example 0.032 with m
// = 0.5: mantissa 3.2, ceil(6.4) = 7, 7 * 0.5 = 3.5, result 0.035. Eps keeps an exact multiple
// such as 3.5 where it is.
double roundUpLeading(double x, double m)
{
    int e = 0;
    const double mant = normalise(x, e);
    if (mant == 0)
        return 0;
    const double r = std::ceil(mant / m - Eps) * m;
    return signOf(x) * r * std::pow(10.0, e);
}

double halfUp(double x)
{
    const double a = std::fabs(x);
    if (a <= Tiny)
        return 0;
    return signOf(x) * std::ceil(a * 2 - Eps) / 2;
}

// Works on magnitudes, so -7 with step 3 gives -6 (lower 6, upper 9, distances 1 and 2). A zero or
// tiny step returns 0 instead of dividing by it.
double nearestMultiple(double x, double s)
{
    s = std::fabs(s);
    const double a = std::fabs(x);
    if (a <= Tiny || s <= Tiny)
        return 0;
    // Eps keeps an exact multiple whose quotient comes out as 1.9999999999 from falling to the
    // multiple below.
    const double lower = std::floor(a / s + Eps) * s;
    const double upper = lower + s;
    return signOf(x) * (a - lower <= upper - a ? lower : upper);
}

namespace {
// The nice step next to x: up 1 -> 2, 2 -> 5, 5 -> 10, otherwise x 2; down 1 -> 0.5,
// 2 -> 1, 5 -> 2, otherwise / 2.
double nextStep(double x, bool up)
{
    int e = 0;
    const double mant = normalise(x, e);
    if (mant == 0)
        return 0;
    // Only a mantissa within 1e-6 of 1, 2 or 5 takes the 1-2-5 ladder; any other, e.g. 3, just
    // doubles to 6 or halves to 1.5. A mantissa of 10 after stepping up from 5 means the next
    // decade.
    const int d = int(std::lround(mant));
    const bool whole = std::fabs(mant - d) < 1e-6;
    double next = up ? mant * 2 : mant / 2;
    if (whole && d == 1)
        next = up ? 2 : 0.5;
    else if (whole && d == 2)
        next = up ? 5 : 1;
    else if (whole && d == 5)
        next = up ? 10 : 2;
    return signOf(x) * next * std::pow(10.0, e);
}
} // namespace

// Both return 0 for a zero or tiny input.
double nextStepUp(double x) { return nextStep(x, true); }
double nextStepDown(double x) { return nextStep(x, false); }

// Example range 100: 100 / 4 = 25, rounded to a half at the leading digit stays 25, then to a
// whole digit becomes 30. Range 28 gives 7 both times.
double gridStep(double range)
{
    return roundUpLeading(roundUpLeading(range / 4, 0.5), 1);
}

// Example 0.0031: mantissa 3.1, exponent -3, picks 5, result 0.005; 7 picks 10. Eps lets
// 2.0000000001 stay at 2.
double niceUp(double x)
{
    int e = 0;
    const double mant = normalise(x, e);
    if (mant == 0)
        return 0;
    const double nice = mant <= 1 + Eps ? 1 : mant <= 2 + Eps ? 2 : mant <= 5 + Eps ? 5 : 10;
    return signOf(x) * nice * std::pow(10.0, e);
}

} // namespace axisnum

// ---- CAxis, CLevel, CLevels --------------------------------------------------------

bool CAxis::isVisible() const
{
    // Every stored signal pointer is dereferenced, so it must be non-null and alive; an axis
    // without signals is never visible.
    return std::any_of(Signals.begin(), Signals.end(), [](const CSignal *s) { return s->Visible; });
}

bool CAxis::hasSignal(const CSignal *s) const
{
    return std::find(Signals.begin(), Signals.end(), s) != Signals.end();
}

int CLevel::visibleAxisCount() const
{
    // Each visible axis adds its bool as 0 or 1.
    int n = 0;
    for (const auto *side : {&LeftAxes, &RightAxes})
        for (const CAxis *a : *side)
            n += a->isVisible();
    return n;
}

// Erases every occurrence from both sides; an axis not on this level leaves it unchanged.
void CLevel::remove(CAxis *axis)
{
    for (auto *side : {&LeftAxes, &RightAxes})
        side->erase(std::remove(side->begin(), side->end(), axis), side->end());
}

// Precomputes start and end percentages for every band of every band count from 1 to MaxCount.
// Each band takes (100 + 5) / n percent, including a 5 percent gap after it, and the last band
// ends at exactly 100. Example n = 2: span 52.5, band 0 is 0..47.5, band 1 is 52.5..100.
CLevels::CLevels()
{
    for (int n = 1; n <= MaxCount; ++n)
        for (int j = 0; j < n; ++j) {
            const double span = 100.0 / n + 5.0 / n;
            const size_t i = size_t(bandIndex(n, j));
            BandStart[i] = j * span;
            BandEnd[i] = j == n - 1 ? 100.0 : (j + 1) * span - 5.0;
        }
    // Starts with one level, so fewest() has a level to return.
    Items.push_back(std::make_unique<CLevel>());
}

int CLevels::indexOf(const CLevel *level) const
{
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].get() == level)
            return int(i);
    return -1;
}

// Strict < keeps the first level on ties; null only when there are no levels.
CLevel *CLevels::fewest() const
{
    CLevel *best = nullptr;
    for (const auto &l : Items)
        if (!best || l->axisCount() < best->axisCount())
            best = l.get();
    return best;
}

// Only the first Count bands are tested, using the rectangles of the current band count, and never
// more than there are levels.
CLevel *CLevels::LevelAt(int x, int y) const
{
    for (int j = 0; j < Count && j < int(Items.size()); ++j)
        if (BandRects[size_t(bandIndex(Count, j))].contains(x, y))
            return Items[size_t(j)].get();
    return nullptr;
}

// ---- CAxes -------------------------------------------------------------------------

CAxes::CAxes(CChart &chart) : m_chart(chart) {}

CAxis *CAxes::create()
{
    auto axis = std::make_unique<CAxis>();
    // Count is taken before the push, so numbers follow creation order while axes are only added.
    axis->Number = count() + 1;
    axis->LabelAngle = LabelAngle;
    CAxis *a = axis.get();
    Items.push_back(std::move(axis));
    // The new axis goes on the left side of the emptiest level and keeps RightSide false; with no
    // level it stays unplaced.
    if (CLevel *level = m_chart.Levels->fewest()) {
        a->Level = level;
        level->LeftAxes.push_back(a);
    }
    return a;
}

// Searches from the newest axis, so the empty axis nearest the end is reused first.
CAxis *CAxes::lastEmpty() const
{
    for (auto it = Items.rbegin(); it != Items.rend(); ++it)
        if ((*it)->Signals.empty())
            return it->get();
    return nullptr;
}

void CAxes::AssignAxes()
{
    auto &sigs = m_chart.Signals;
    if (sigs.empty() || Items.empty())
        return;
    // The first signal's axis becomes axis 1.
    CSignal *first = sigs.front().get();
    // The swap moves whole signal lists, so every signal sharing either axis follows, and the
    // back-pointers are rewritten afterwards. Limits, titles and colours are not swapped; the
    // attach loop below recomputes them for each signal's axis.
    if (first->Axis && first->Axis->Number != 1) {
        CAxis *a = first->Axis, *b = Items.front().get();
        std::swap(a->Signals, b->Signals);
        for (CSignal *s : a->Signals)
            s->Axis = a;
        for (CSignal *s : b->Signals)
            s->Axis = b;
    }
    for (const auto &sp : sigs) {
        CSignal *s = sp.get();
        const int n = s->AxisNumber;
        // Numbers that fail this check, including 0, send the signal to GiveOwnAxis.
        if (n > 0 && n < count())
            AttachSignal(Items[size_t(n - 1)].get(), s);
        else
            GiveOwnAxis(s);
    }
    Rescale();
}

// With one signal (the one just attached) the axis takes that signal's limits outright; with more,
// the limits only grow. Every signal on the axis then receives the combined limits through
// setLimits, which also writes its column, and the shown range resets to the limits. Example:
// limits 0..10 plus a new signal with 5..20 give 0..20 for all of them.
void CAxes::widenLimits(CAxis *axis, CSignal *signal)
{
    if (axis->Signals.size() <= 1) {
        axis->MinLimit = signal->MinLimit();
        axis->MaxLimit = signal->MaxLimit();
    } else {
        axis->MinLimit = std::min(axis->MinLimit, signal->MinLimit());
        axis->MaxLimit = std::max(axis->MaxLimit, signal->MaxLimit());
    }
    for (CSignal *s : axis->Signals)
        s->setLimits(axis->MinLimit, axis->MaxLimit);
    axis->ShownMin = axis->MinLimit;
    axis->ShownMax = axis->MaxLimit;
}

void CAxes::AttachSignal(CAxis *axis, CSignal *signal)
{
    if (!axis || !signal)
        return;
    // Moving a signal first detaches it from its old axis. Attaching again to the same axis adds
    // no duplicate but still refreshes limits, colour, title and scale.
    if (signal->Axis && signal->Axis != axis)
        DetachSignal(signal->Axis, signal);
    if (!axis->hasSignal(signal))
        axis->Signals.push_back(signal);
    signal->Axis = axis;
    widenLimits(axis, signal);
    // The column keeps its axis number in flag bits 5..8 (not the first column, whose
    // flags hold the numeric table's options); a number beyond 15 cannot be stored and
    // is kept as 0 (an axis of its own at the next load).
    signal->AxisNumber = axis->Number <= 15 ? axis->Number : 0;
    if (m_chart.hasTable() && signal->ColumnIndex > 0 && signal->ColumnIndex < m_chart.data().table().Columns.size()) {
        quint16 &f = m_chart.data().table().Columns[signal->ColumnIndex].Flags;
        // The mask 0xFF0F clears bits 4..7 before the 4-bit number goes in; e.g. axis 3 on flags
        // 0x0001 gives 0x0031.
        f = quint16((f & 0xFF0F) | ((signal->AxisNumber & 0x0F) << 4));
    }
    // Only an axis with a single signal shows that signal's colour; otherwise Colour is 0.
    axis->HasColour = axis->Signals.size() == 1;
    axis->Colour = axis->HasColour ? signal->Colour : 0;
    rebuildTitle(axis);
    rescaleAxis(axis);
}

// Clears the signal's back-pointer only if it pointed here. An emptied axis gets zero limits; with
// signals left, the current limits are widened by each remaining visible signal's limits. Colour,
// title and shown range are refreshed, but the axis is not rescaled; callers do that.
void CAxes::DetachSignal(CAxis *axis, CSignal *signal)
{
    if (!axis || !signal)
        return;
    axis->Signals.erase(std::remove(axis->Signals.begin(), axis->Signals.end(), signal), axis->Signals.end());
    if (signal->Axis == axis)
        signal->Axis = nullptr;
    if (axis->Signals.empty()) {
        axis->MinLimit = axis->MaxLimit = 0;
        axis->HasColour = false;
    } else {
        for (CSignal *s : axis->Signals) {
            if (!s->Visible)
                continue;
            axis->MinLimit = std::min(axis->MinLimit, s->MinLimit());
            axis->MaxLimit = std::max(axis->MaxLimit, s->MaxLimit());
        }
        axis->HasColour = axis->Signals.size() == 1;
        axis->Colour = axis->HasColour ? axis->Signals.front()->Colour : 0;
    }
    axis->ShownMin = axis->MinLimit;
    axis->ShownMax = axis->MaxLimit;
    rebuildTitle(axis);
}

void CAxes::GiveOwnAxis(CSignal *signal)
{
    // Fewer than two signals means the signal is already alone on its axis: it keeps that axis and
    // is only re-attached. Otherwise it leaves the shared axis for the newest empty axis or a
    // newly created one.
    if (signal->Axis && signal->Axis->Signals.size() < 2) {
        AttachSignal(signal->Axis, signal);
        return;
    }
    if (signal->Axis)
        DetachSignal(signal->Axis, signal);
    CAxis *axis = lastEmpty();
    if (!axis)
        axis = create();
    AttachSignal(axis, signal);
}

// On: every signal goes to the first axis. Off: every signal except the first gets its own axis,
// while the first stays where it is.
void CAxes::AllOnOne(bool on)
{
    if (Items.empty())
        return;
    for (const auto &s : m_chart.Signals) {
        if (on)
            AttachSignal(Items.front().get(), s.get());
        else if (s.get() != m_chart.Signals.front().get())
            GiveOwnAxis(s.get());
    }
    Rescale();
}

QString CAxes::unitOf(const CAxis *axis) const
{
    if (axis->Signals.empty())
        return {};
    const QString u = axis->Signals.front()->unit();
    for (const CSignal *s : axis->Signals)
        if (s->unit() != u)
            return QStringLiteral("?");
    return u;
}

void CAxes::rebuildTitle(CAxis *axis)
{
    QStringList names;
    for (const CSignal *s : axis->Signals)
        names << s->name();
    axis->Title = names.join(QStringLiteral(", "));
}

// For each of the four kinds the pyramid gives the indices of the minimum and maximum over all
// samples; a negative min index means no usable value and the kind is skipped. The same k is cast
// to both CSignal::Kind and SampleSeries::Kind, so the two enumerations must share their order. lo
// and hi are written only once a kind has data.
bool CAxes::dataRange(const CAxis *axis, double &lo, double &hi) const
{
    bool any = false;
    for (const CSignal *s : axis->Signals) {
        const SampleSeries &series = s->series();
        for (int k = 0; k < 4; ++k) {
            const auto kind = CSignal::Kind(k);
            const MinMaxPyramid &p = s->pyramid(kind);
            auto values = [&series, k](int i) { return series.value(SampleSeries::Kind(k), i); };
            const MinMaxPyramid::Node r = p.range(values, 0, series.size());
            if (r.min < 0)
                continue;
            const double a = values(r.min), b = values(r.max);
            lo = any ? std::min(lo, a) : a;
            hi = any ? std::max(hi, b) : b;
            any = true;
        }
    }
    return any;
}

// Fixed and FourStep go through ZoomToFit, which refits the time window and value ranges and
// rescales; the other styles only rescale. Fixed then aligns zero across the visible axes.
void CAxes::SetStyle(quint8 style)
{
    Style = style;
    if (style == Fixed || style == FourStep)
        m_chart.ZoomToFit();   // rescales
    else
        Rescale();
    if (style == Fixed)
        alignZero();
}

void CAxes::refreshShownFromLimits()
{
    for (const auto &a : Items) {
        a->ShownMin = a->MinLimit;
        a->ShownMax = a->MaxLimit;
    }
}

// Only the first visible axis in creation order draws the grid; every other axis has ShowGrid
// cleared.
void CAxes::updateGridOwner()
{
    bool owner = false;
    for (const auto &a : Items) {
        a->ShowGrid = !owner && a->isVisible();
        owner = owner || a->ShowGrid;
    }
}

void CAxes::Rescale()
{
    // Pyramids must be current first, because dataRange reads them during scaling.
    m_chart.updatePyramids();
    switch (Style) {
    case ZeroRows: styleZeroRows(); break;
    case CommonTicks: styleCommonTicks(); break;
    default:
        for (const auto &a : Items)
            rescaleAxis(a.get());
        break;
    }
    updateGridOwner();
}

void CAxes::rescaleAxis(CAxis *axis)
{
    const QString unit = unitOf(axis);
    // Only FourStep carries a unit suffix; every other style clears it.
    axis->UnitSuffix = Style == FourStep && !unit.isEmpty() ? QStringLiteral(" ") + unit : QString();
    switch (Style) {
    case FourStep: styleFourStep(axis); break;
    case Fixed: styleFixed(axis); break;
    case ZeroRows:
    case CommonTicks: break;   // all axes together (Rescale)
    // AutoStyle and any unlisted value take the raw data range, or -5..5 without data. A flat
    // range is widened by 1 on each side, e.g. 3..3 becomes 2..4.
    default: {
        double lo = -5, hi = 5;
        if (!dataRange(axis, lo, hi)) {
            lo = -5;
            hi = 5;
        }
        if (hi - lo < 1e-9) {
            lo -= 1;
            hi += 1;
        }
        axis->RangeMin = lo;
        axis->RangeMax = hi;
        axis->Increment = 0;
        break;
    }
    }
}

// Works from the shown range, not the limits: with no signals it uses -5..5, and a flat, inverted
// or non-finite shown range falls back to the data range widened to include 0. Values are clamped
// to ±9e6, and a range under 0.0001 becomes 0.0002 wide. The axis spans four steps from a whole
// step at or below lo, shifted down by GridOffset steps, plus 0.3 step of headroom. Example
// 0..100: step 30, RangeMin 0, RangeMax 129.
void CAxes::styleFourStep(CAxis *axis)
{
    double hi = axis->ShownMax, lo = axis->ShownMin;
    if (!std::isfinite(hi) || !std::isfinite(lo))
        hi = lo = 0;
    if (axis->Signals.empty()) {
        lo = -5;
        hi = 5;
    } else if (hi <= lo) {
        if (!dataRange(axis, lo, hi))
            lo = hi = 0;
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    constexpr double Clamp = 9000000.0;
    lo = std::clamp(lo, -Clamp, Clamp);
    hi = std::clamp(hi, -Clamp, Clamp);
    if (lo >= hi || hi - lo < 0.0001)
        hi = lo + 0.0002;
    double step = axisnum::gridStep(hi - lo);
    // Starting at a whole step below lo can push hi off the four steps (-1..100 with
    // step 30 would end at 90 + 9): the step grows until the data fit.
    for (int i = 0; i < 8 && std::floor(lo / step) * step + 4 * step < hi - step * 1e-9; ++i)
        step = axisnum::gridStep(hi - std::floor(lo / step) * step);
    axis->Step = step;
    axis->Increment = step;
    axis->TickCount = 4;
    axis->RangeMin = std::floor(lo / step) * step - axis->GridOffset * step;
    axis->RangeMax = axis->RangeMin + 4 * step + 0.3 * step;
}

// Keeps the user's range unless it is narrower than 0.001 or not finite. Then it builds ten steps
// of a fifth of |RangeMin|, at least 0.01, around RangeMin. Example: RangeMin 50 gives step 10 and
// range 0..100; a non-finite RangeMin gives -0.05..0.05.
void CAxes::styleFixed(CAxis *axis)
{
    if (axis->RangeMax - axis->RangeMin < 0.001 || !std::isfinite(axis->RangeMax - axis->RangeMin)) {
        const double v = std::isfinite(axis->RangeMin) ? axis->RangeMin : 0;
        const double step = std::max(std::fabs(v) / 5, 0.01);
        axis->RangeMin = v - 5 * step;
        axis->RangeMax = v + 5 * step;
    }
    axis->Increment = 0;
}

// Each visible axis's range, extended to include 0, gives the fraction of its height below zero,
// and their mean is the target. Each axis is then extended at one end only, so that zero sits at
// that fraction, and the written range always includes zero. Example: -10..30 (share 0.25) and
// 0..10 (share 0) give a mean of 0.125; the first axis's top becomes 70, and the second's bottom
// becomes about -1.43.
void CAxes::alignZero()
{
    double share = 0;
    int n = 0;
    for (const auto &a : Items) {
        if (!a->isVisible())
            continue;
        const double lo = std::min(a->RangeMin, 0.0), hi = std::max(a->RangeMax, 0.0);
        if (hi - lo <= 0)
            continue;
        share += -lo / (hi - lo);
        ++n;
    }
    if (!n)
        return;
    share /= n;
    for (const auto &a : Items) {
        if (!a->isVisible())
            continue;
        double lo = std::min(a->RangeMin, 0.0), hi = std::max(a->RangeMax, 0.0);
        if (hi - lo <= 0)
            continue;
        // Zero at `share` of the height from the bottom: -lo = share * (hi - lo).
        if (share <= 0)
            lo = 0;
        else if (share >= 1)
            hi = 0;
        else if (-lo / (hi - lo) < share)
            lo = -share * hi / (1 - share);   // extend the minimum
        else
            hi = -lo * (1 - share) / share;   // extend the maximum
        if (hi - lo > 0) {
            a->RangeMin = lo;
            a->RangeMax = hi;
        }
    }
}

// Splits each band into rows of RowHeight pixels (about 30 per band) and fits every axis into at
// most 30 rows with a 1-2-5 step. Zero is put on a common row for all axes, and ticks fall every
// fifth row.
void CAxes::styleZeroRows()
{
    const int levels = std::max(1, m_chart.Levels->Count);
    RowHeight = std::max(1, PlotHeight / 30 / levels);
    const int rows = std::max(2, PlotHeight / levels / std::max(RowHeight, 1) / 1);
    const int usable = std::min(rows, 30);
    // Every axis: a rounded step that fits its range in the rows; zero on a common row.
    struct Fit { CAxis *axis; double lo, hi, step; };
    std::vector<Fit> fits;
    int zeroRow = 0;
    for (const auto &a : Items) {
        double lo = 0, hi = 0;
        if (a->MaxLimit > a->MinLimit) {
            lo = a->MinLimit;
            hi = a->MaxLimit;
        } else if (!dataRange(a.get(), lo, hi)) {
            lo = -5;
            hi = 5;
        }
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
        if (hi - lo < 1e-9)
            hi = lo + 1;
        const double step = axisnum::niceUp((hi - lo) / (usable - 1));
        fits.push_back({a.get(), lo, hi, step});
        // The zero row is the most rows any axis needs below zero. Example with 30 rows: -10..50
        // gives step niceUp(60 / 29) = 5 and 2 rows, so zero sits on row 2.
        zeroRow = std::max(zeroRow, int(std::ceil(-lo / step - 1e-9)));
    }
    for (Fit &f : fits) {
        // With zero fixed, the step grows along 1-2-5 until the rows above zero hold the axis
        // maximum; in the example, 28 rows of 5 reach 140, so both -10..50 and 0..100 end as
        // -10..140.
        while ((usable - zeroRow) * f.step < f.hi - 1e-12)
            f.step = axisnum::nextStepUp(f.step);
        f.axis->Step = f.step;
        f.axis->Increment = f.step * 5;
        f.axis->RangeMin = -zeroRow * f.step;
        f.axis->RangeMax = (usable - zeroRow) * f.step;
    }
}

void CAxes::styleCommonTicks()
{
    const int levels = std::max(1, m_chart.Levels->Count);
    const int axisHeight = PlotHeight / levels;
    const int ticks = std::clamp(axisHeight / std::max(LabelHeight, 1), 1, 50);
    for (const auto &a : Items) {
        double lo = 0, hi = 0;
        if (a->MaxLimit > a->MinLimit) {
            lo = a->MinLimit;
            hi = a->MaxLimit;
        } else if (!dataRange(a.get(), lo, hi)) {
            lo = -5;
            hi = 5;
        }
        if (hi - lo < 1e-9)
            hi = lo + 1;
        const double step = axisnum::niceUp((hi - lo) / ticks);
        const double mid = (lo + hi) / 2;
        double min = (std::round(mid / step) - std::floor(ticks / 2.0)) * step;
        while (min > lo + 1e-12)
            min -= step;
        a->TickCount = ticks;
        a->Step = step;
        a->Increment = step;
        a->RangeMin = min;
        a->RangeMax = std::max(min + ticks * step, hi);
    }
}

CAxis *CAxes::AxisAt(int x, int y)
{
    // Cleared first, so a miss leaves no current axis and later pans do nothing.
    Current = nullptr;
    for (const auto &a : Items)
        if (a->isVisible() && a->LabelRect.contains(x, y)) {
            Current = a.get();
            break;
        }
    return Current;
}

// Records the range at press time; PanCurrent always shifts from this start, so steps never
// accumulate.
void CAxes::beginPan()
{
    if (!Current)
        return;
    Current->LastPanValue = 0;
    m_panStartMin = Current->RangeMin;
    m_panStartMax = Current->RangeMax;
}

void CAxes::PanCurrent(int dyPixels)
{
    if (!Current)
        return;
    // Every 10 pixels move one Increment, truncated toward zero: dy 25 gives 2 steps, and -9 gives
    // none. An Increment of 0 never moves the axis, and a repeated shift returns early.
    const double shift = std::trunc(dyPixels / 10.0) * Current->Increment;
    if (shift == Current->LastPanValue)
        return;
    Current->LastPanValue = shift;
    Current->RangeMin = m_panStartMin + shift;
    Current->RangeMax = m_panStartMax + shift;
    Current->ShownMin = Current->RangeMin;
    // The shown top leaves out the 0.3-step headroom that FourStep adds above four steps.
    Current->ShownMax = Current->RangeMax - 0.3 * Current->Increment;
    Current->GridOffset = 0;
}

// Note the parameter order: max comes before min.
void CAxes::SetLimits(CAxis *axis, double max, double min)
{
    if (!axis)
        return;
    if (std::isfinite(min) && std::isfinite(max) && min < max) {
        axis->MinLimit = min;
        axis->MaxLimit = max;
    } else {
        axis->MinLimit = axis->MaxLimit = 0;
    }
    for (CSignal *s : axis->Signals)
        s->setLimits(axis->MinLimit, axis->MaxLimit);
    axis->ShownMin = axis->MinLimit;
    axis->ShownMax = axis->MaxLimit;
    axis->GridOffset = 0;
    rescaleAxis(axis);
    updateGridOwner();
}

void CAxes::SetLevelCount(int n)
{
    CLevels &levels = *m_chart.Levels;
    n = std::clamp(n, 1, CLevels::MaxCount);
    while (int(levels.Items.size()) < n) {
        levels.Items.push_back(std::make_unique<CLevel>());
        // New levels are numbered by their index.
        levels.Items.back()->Number = int(levels.Items.size()) - 1;
    }
    // Levels beyond n give their axes to the first one.
    while (int(levels.Items.size()) > n) {
        std::unique_ptr<CLevel> gone = std::move(levels.Items.back());
        levels.Items.pop_back();
        for (auto *side : {&gone->LeftAxes, &gone->RightAxes})
            for (CAxis *a : *side) {
                // Moved axes keep their side on the first level.
                a->Level = levels.Items.front().get();
                (a->RightSide ? levels.Items.front()->RightAxes : levels.Items.front()->LeftAxes).push_back(a);
            }
    }
    levels.Count = n;
    // Spread: at most ceil(visible axes / levels) per level.
    int visible = 0;
    for (const auto &a : Items)
        visible += a->isVisible();
    // Example: 7 visible axes on 3 levels give a cap of 3.
    const int cap = std::max(1, (visible + n - 1) / n);
    for (const auto &l : levels.Items) {
        // Stops when the fuller side has no visible axis or no other level is below the cap, so a
        // level may stay above it. Moved axes always land on the target's left side.
        while (l->visibleAxisCount() > cap) {
            // The last visible axis of the fuller side moves to the emptiest level.
            auto &side = l->RightAxes.size() > l->LeftAxes.size() ? l->RightAxes : l->LeftAxes;
            auto it = std::find_if(side.rbegin(), side.rend(), [](CAxis *a) { return a->isVisible(); });
            if (it == side.rend())
                break;
            CAxis *a = *it;
            CLevel *target = nullptr;
            for (const auto &t : levels.Items)
                if (t.get() != l.get() && (!target || t->visibleAxisCount() < target->visibleAxisCount()))
                    target = t.get();
            if (!target || target->visibleAxisCount() >= cap)
                break;
            l->remove(a);
            a->Level = target;
            a->RightSide = false;
            target->LeftAxes.push_back(a);
        }
    }
    Rescale();
}

void CAxes::DropAxis(CAxis *axis, CLevel *level, bool nearRight)
{
    if (!axis || !level)
        return;
    if (axis->Level)
        axis->Level->remove(axis);
    bool right = nearRight;
    // With BothSides the side follows balance, right only when it has fewer axes than the left;
    // otherwise the caller's nearRight decides. Nothing is rescaled here.
    if (m_chart.Levels->BothSides)
        right = level->RightAxes.size() < level->LeftAxes.size();
    axis->Level = level;
    axis->RightSide = right;
    (right ? level->RightAxes : level->LeftAxes).push_back(axis);
}

void CAxes::SwapLevels(CLevel *a, CLevel *b)
{
    CLevels &levels = *m_chart.Levels;
    const int i = levels.indexOf(a), j = levels.indexOf(b);
    if (i < 0 || j < 0 || i == j)
        return;
    // Only positions and Number fields swap; each level keeps its own axes.
    std::swap(levels.Items[size_t(i)], levels.Items[size_t(j)]);
    std::swap(a->Number, b->Number);
}
