/*
 * Checks that SignalText writes floats with a '.' separator and rounds halves away from zero,
 * whatever the default QLocale is. CommaLocale switches the default locale to a comma-decimal
 * language for the length of a scope. The parameterized suite runs the fixed-digit cases once for
 * each such language. Other tests cover the NaN and infinity spellings, the length of the widest
 * value, shortest round-trip text, shared integer codes and value text with an optional unit.
 */
#include "signals/SignalText.h"
#include "signals/TASignalUnit.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Runs with a default locale whose decimal separator is a comma.
class CommaLocale
{
public:
    // Saves the current default before replacing it. The destructor puts it back, so later tests
    // see the original default even when an ASSERT leaves the test early.
    explicit CommaLocale(QLocale::Language language) : m_saved(QLocale())
    {
        QLocale::setDefault(QLocale(language));
    }
    ~CommaLocale() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

struct FixedCase
{
    float value;
    int digits;
    const char *text;
};

class FixedText : public ::testing::TestWithParam<QLocale::Language>
{
};

} // namespace

TEST_P(FixedText, PointSeparatorAndRoundingWhateverTheLocale)
{
    CommaLocale locale(GetParam());
    // Precondition: the cases only prove locale independence if the chosen language really uses a
    // comma.
    ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    // Each row is value, decimals, expected text. For example 99.996 at 2 decimals carries through
    // every digit and gains a position: "100.00".
    const FixedCase cases[] = {
        {12.6f, 0, "13"},
        {12.6f, 2, "12.60"},
        {12.4f, 0, "12"},
        {0.0f, 0, "0"},
        {0.0f, 3, "0.000"},
        {-3.25f, 1, "-3.3"},        // exact tie: away from zero
        {2.5f, 0, "3"},
        {-2.5f, 0, "-3"},
        {0.125f, 2, "0.13"},
        {1.005f, 2, "1.00"},        // the single is just below 1.005
        {-0.004f, 2, "0.00"},       // no minus on a rounded zero
        {-0.0f, 1, "0.0"},
        {99.996f, 2, "100.00"},
        {1234567.0f, 0, "1234567"},
        {110.2f, -3, "110"},        // negative digits count as 0
        {1e20f, 1, "100000002004087734272.0"},
        {0.1f, 15, "0.100000001490116"},   // beyond the exact fast path
        {6.103515625e-05f, 13, "0.0000610351563"},  // exact tie beyond the fast path
        {1.5f, 40, "1.50000000000000000000"},        // capped at 20 decimals
    };
    for (const FixedCase &c : cases)
        EXPECT_EQ(SignalText::fixed(c.value, c.digits), QString::fromLatin1(c.text))
            << c.value << " with " << c.digits << " digits";
}

// Estonian and German both use a decimal comma.
INSTANTIATE_TEST_SUITE_P(CommaLocales, FixedText, ::testing::Values(QLocale::Estonian, QLocale::German));

TEST(SignalText, SpecialValues)
{
    EXPECT_EQ(SignalText::fixed(std::numeric_limits<float>::quiet_NaN(), 2), QStringLiteral("NAN"));
    EXPECT_EQ(SignalText::fixed(std::numeric_limits<float>::infinity(), 2), QStringLiteral("INF"));
    EXPECT_EQ(SignalText::fixed(-std::numeric_limits<float>::infinity(), 0), QStringLiteral("-INF"));
    // The largest single with decimals fits the buffer.
    const QString big = SignalText::fixed(std::numeric_limits<float>::max(), SignalText::MaxDigits);
    // The float maximum has 39 integer digits, plus the point and the capped decimals, and this
    // must still fit within FixedBufferSize.
    EXPECT_LE(big.size(), SignalText::FixedBufferSize);
    EXPECT_TRUE(big.startsWith(QStringLiteral("340282346638528859811704183484516925440.")));
    const QString tiny = SignalText::fixed(-std::numeric_limits<float>::denorm_min(), SignalText::MaxDigits);
    // A negative value far below the last decimal rounds to zero and loses its minus. Its 20
    // decimals match the cap seen in the 40-digit case.
    EXPECT_EQ(tiny, QStringLiteral("0.00000000000000000000"));
}

TEST(SignalText, ShortestAndCodes)
{
    CommaLocale locale(QLocale::German);
    EXPECT_EQ(SignalText::shortest(0.1f), QStringLiteral("0.1"));
    EXPECT_EQ(SignalText::shortest(12.5f), QStringLiteral("12.5"));
    EXPECT_EQ(SignalText::shortest(-3.0f), QStringLiteral("-3"));
    // One third as a single needs 8 significant digits to read back to the same float.
    EXPECT_EQ(SignalText::shortest(float(1.0 / 3.0)), QStringLiteral("0.33333334"));
    EXPECT_EQ(SignalText::code(76), QStringLiteral("76"));
    EXPECT_EQ(SignalText::code(2000), QStringLiteral("2000"));
    EXPECT_EQ(SignalText::code(-1), QStringLiteral("-1"));
    // Table codes are shared, not rebuilt.
    EXPECT_TRUE(SignalText::code(5).isSharedWith(SignalText::code(5)));
}

TEST(SignalText, ValueTextWithUnit)
{
    CommaLocale locale(QLocale::Estonian);
    TASignal s;
    s.value = 12.6f;
    s.digits = 2;
    // Asking for the unit when the unit is empty adds no trailing blank.
    EXPECT_EQ(TASignalList::valueText(s, true), QStringLiteral("12.60"));  // no unit: no blank
    s.unit = QStringLiteral("kV");
    EXPECT_EQ(TASignalList::valueText(s, false), QStringLiteral("12.60"));
    EXPECT_EQ(TASignalList::valueText(s, true), QStringLiteral("12.60 kV"));
    s.digits = 0;
    EXPECT_EQ(TASignalList::valueText(s, true), QStringLiteral("13 kV"));
}
