#pragma once

#include <QRect>
#include <QString>
#include <QtGlobal>

#include <array>
#include <memory>
#include <vector>

class CChart;
class CLevel;
class CSignal;

// Rounding helpers of the value-axis scaling. All work on the absolute value and keep
// the sign; a magnitude of 1e-10 or less gives 0.
namespace axisnum {
constexpr double Tiny = 1e-10;
// The mantissa in 1..10 and the decimal exponent (x = mantissa * 10^exponent).
double normalise(double x, int &exponent);
// Rounds up at the leading digit to a multiple of m (m = 0.5: 3.2 -> 3.5; m = 1: 3.2 -> 4).
double roundUpLeading(double x, double m);
// 3.0 stays 3.0, 3.2 becomes 3.5, 3.7 becomes 4.
double halfUp(double x);
// The nearest multiple of s; a tie goes to the lower multiple.
double nearestMultiple(double x, double s);
// The next nice step up (leading digit 1 -> 2, 2 -> 5, 5 -> 10, otherwise x 2) and down
// (1 -> 0.5, 2 -> 1, 5 -> 2, otherwise / 2).
double nextStepUp(double x);
double nextStepDown(double x);
// The four-step grid's step for a range: range / 4 rounded up at its leading digit to a
// multiple of 0.5, then to a whole digit (3.2 -> 4, 0.032 -> 0.04, 7 -> 7, 9.7 -> 10).
double gridStep(double range);
// The smallest 1, 2 or 5 x 10^k not below x.
double niceUp(double x);
} // namespace axisnum

// One value axis: the signals drawn against it, its limits and the range the scaling
// style gave it. The window puts it on its band's left or right side and draws it.
class CAxis
{
public:
    std::vector<CSignal *> Signals;   // not owned
    CLevel *Level = nullptr;
    int LabelAngle = 90;
    int Number = 0;                   // 1-based order of creation
    double ShownMin = 0, ShownMax = 0;
    double MinLimit = 0, MaxLimit = 0;
    double GridOffset = 0;            // 0 <= offset < 1, in steps
    int TickCount = 2;
    double Step = 1.0;
    double RangeMin = -5.0, RangeMax = 5.0;   // what the axis shows
    double Increment = 1.0;                   // tick step (0: the plot chooses)
    double LastPanValue = 0;
    bool ShowGrid = false;
    bool HasColour = false;           // the axis line takes the colour of its only signal
    quint32 Colour = 0;               // 0x00BBGGRR
    QString Title;
    QString UnitSuffix;               // " " + unit in style 5 (or " ?"), empty otherwise
    QRect LabelRect;                  // pixel area of its labels (set by the window)
    bool RightSide = false;

    // Visible while at least one of its signals is visible.
    bool isVisible() const;
    bool hasSignal(const CSignal *s) const;
};

// One horizontal band of the plot area with the axes on its left and right side.
class CLevel
{
public:
    std::vector<CAxis *> LeftAxes, RightAxes;   // not owned
    int Number = 0;
    bool Active = true;
    int DropX = 0, DropY = 0;

    int axisCount() const { return int(LeftAxes.size() + RightAxes.size()); }
    int visibleAxisCount() const;
    void remove(CAxis *axis);
};

// The bands (1 to 5) of the plot area.
class CLevels
{
public:
    static constexpr int MaxCount = 5;
    CLevels();

    std::vector<std::unique_ptr<CLevel>> Items;
    int Count = 1;
    bool Enabled = true;
    // Indexed by n(n-1)/2 + j for band j of n: pixel rectangle (set by the window),
    // start and end in percent of the plot height.
    std::array<QRect, 15> BandRects{};
    std::array<double, 15> BandStart{}, BandEnd{};
    bool BothSides = false;

    static int bandIndex(int n, int j) { return n * (n - 1) / 2 + j; }
    double startPercent(int j) const { return BandStart[size_t(bandIndex(Count, j))]; }
    double endPercent(int j) const { return BandEnd[size_t(bandIndex(Count, j))]; }
    CLevel *at(int j) const { return Items[size_t(j)].get(); }
    int indexOf(const CLevel *level) const;
    // The level with the fewest axes (the first of equals).
    CLevel *fewest() const;
    // The level whose band contains the pixel point, null when none.
    CLevel *LevelAt(int x, int y) const;
};

// The value axes of the engine, their scaling style and the rules that put signals on
// them and bands around them.
class CAxes
{
public:
    enum Style : quint8 { AutoStyle = 0, ZeroRows = 1, CommonTicks = 2, Fixed = 4, FourStep = 5 };

    explicit CAxes(CChart &chart);

    std::vector<std::unique_ptr<CAxis>> Items;
    int RowHeight = 5;
    CAxis *Current = nullptr;
    int LabelAngle = 90;
    bool FixZero = false;
    int ZeroPosition = 0;          // per mille
    bool RescaleOnData = true;
    quint8 Style = FourStep;

    // Geometry the pixel-bound styles use (set by the window before rescaling).
    int PlotHeight = 600;
    int LabelHeight = 14;

    int count() const { return int(Items.size()); }
    CAxis *at(int i) const { return Items[size_t(i)].get(); }
    // A new axis (Number = count + 1), attached to the level with the fewest axes.
    CAxis *create();

    // Signals onto axes after loading and when all-on-one changes.
    void AssignAxes();
    void AttachSignal(CAxis *axis, CSignal *signal);
    void DetachSignal(CAxis *axis, CSignal *signal);
    void GiveOwnAxis(CSignal *signal);
    void AllOnOne(bool on);

    void SetStyle(quint8 style);
    // Applies the style to every axis.
    void Rescale();
    void rescaleAxis(CAxis *axis);
    // After a zoom to fit or a change of limits: the shown bounds become the limits.
    void refreshShownFromLimits();

    // The visible axis whose label area holds the point (remembered as Current).
    CAxis *AxisAt(int x, int y);
    // Vertical pan of Current: total shift since the press = trunc(dy / 10) steps.
    void beginPan();
    void PanCurrent(int dyPixels);
    // Limits from the axis dialog: min < max sets them, otherwise both become 0 (scale
    // from the data); written into every signal of the axis and its column.
    void SetLimits(CAxis *axis, double max, double min);

    // Bands.
    void SetLevelCount(int n);
    void DropAxis(CAxis *axis, CLevel *level, bool nearRight);
    void SwapLevels(CLevel *a, CLevel *b);

    // The unit text of an axis: the unit all its signals share, "?" when they differ,
    // empty without signals.
    QString unitOf(const CAxis *axis) const;
    // The axis title: the names of its signals joined with ", ".
    void rebuildTitle(CAxis *axis);

    // The data range of an axis' signals (all four series, finite values only); false
    // when there is no data.
    bool dataRange(const CAxis *axis, double &lo, double &hi) const;

private:
    void widenLimits(CAxis *axis, CSignal *signal);
    void styleFourStep(CAxis *axis);
    void styleFixed(CAxis *axis);
    void alignZero();
    void styleZeroRows();
    void styleCommonTicks();
    void updateGridOwner();
    CAxis *lastEmpty() const;

    CChart &m_chart;
    double m_panStartMin = 0, m_panStartMax = 0;
};
