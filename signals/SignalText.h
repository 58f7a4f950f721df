#pragma once

#include <QString>

// Number texts shown to the operator and written into movies. The decimal separator is
// always '.', whatever the locale: these never go through QLocale.
namespace SignalText {

// Most decimals shown; a signal asking for more gets this many.
inline constexpr int MaxDigits = 20;
// Room needed by writeFixed for any float with up to MaxDigits decimals.
inline constexpr int FixedBufferSize = 80;

// Writes value with `digits` decimals ("0", or "0." and digits zeros as number format):
// rounded half away from zero on the exact value, no thousands separator, no minus
// sign on a value that rounds to zero. Digits below 0 count as 0, above MaxDigits as
// MaxDigits. NaN and infinities are written as "NAN", "INF" and "-INF".
// Returns the number of characters written to out (at most FixedBufferSize).
int writeFixed(float value, int digits, char16_t *out);

// The same as a new text.
QString fixed(float value, int digits);

// The shortest decimal text that reads back as the same single value ("0.1", "12.5",
// "1e+20").
QString shortest(float value);

// A display code in decimal; codes 0..1023 come from a table built once and are shared,
// so writing a code into a movie allocates nothing.
QString code(int value);

} // namespace SignalText
