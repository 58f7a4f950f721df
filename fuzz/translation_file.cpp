// The translation reader (".lng" files: ANSI or Unicode text, one text a line, '#'
// comments) over arbitrary file contents, with and without the numbering switches: no
// input may crash, the count returned is within the table, every text read is one
// non-empty line without a comment and every text after the last one read keeps its
// built-in value.
#include "app/language.h"
#include "fuzz/support/FuzzFiles.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TextTable texts;
    const QString file = fuzzclient::writeScratch(QStringLiteral("Language/test.lng"), data, size);
    const bool numberTexts = size % 3 == 1;
    const bool numberLines = size % 3 == 2;
    texts.reset();
    // -1: the file was refused, and nothing of it may have replaced a built-in text.
    int n = texts.loadTranslation(file, fuzzclient::quietLog(), numberTexts, numberLines);
    if (n < -1 || n > TextTable::Count)
        std::abort();
    n = std::max(n, 0);
    for (int i = 0; i < TextTable::Count; ++i) {
        const QString t = texts.text(i);
        if (i >= n) {
            if (t != TextTable::builtInText(i))
                std::abort();
            continue;
        }
        if (t.isEmpty() || t.contains(QLatin1Char('\n')) || (!numberTexts && !numberLines && t.contains(QLatin1Char('#'))))
            std::abort();
    }
    return 0;
}
