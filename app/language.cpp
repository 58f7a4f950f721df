/*
 * Holds the client's user-interface texts by index. It starts from a built-in table of Count
 * strings, which the usable lines of a translation file replace in order. The constructor and
 * reset copy the built-in texts. loadTranslation checks the file through sitefile, decodes it and
 * fills entries from index 0 upward. text answers out-of-range indices with an empty string and
 * reports each such index once, to the attached log or else through klog.
 */
#include "app/language.h"

#include "app/ClientLog.h"
#include "app/SiteFile.h"
#include "app/TextFile.h"
#include "link/AnsiCodec.h"

namespace {

// The program's own texts.
const char16_t *const kBuiltIn[TextTable::Count] = {
    u"Teosta", // 0,
    u"säti", // 1,
    u"Kustuta", // 2,
    u"Tagasi", // 3,
    u"C", // 4,
    u"Ei", // 5,
    u"Jah", // 6,
    u"Saada", // 7,
    u"Kõik", // 8,
    u"Nimi", // 9,
    u"Info", // 10,
    u"Olek", // 11,
    u"OK", // 12,
    u"ID", // 13,
    u"Grupp", // 14,
    u"Väärtus", // 15,
    u"Tulemus", // 16,
    u"Kasutajagrupp", // 17,
    u"Ootan serverilt vastust.", // 18,
    u"Mõõtmised mälust", // 19,
    u"Vigane kuupäev!", // 20,
    u"Kontrollib kasutajat.", // 21,
    u"Serveri logi", // 22,
    u"Ei ole juhtimist!", // 23,
    u"Alajaam", // 24,
    u"Süsteemi logi", // 25,
    u"Teade", // 26,
    u"Analog-mõõtmine", // 27,
    u"Arvutuslik", // 28,
    u"Sisesta uus keelamine", // 29,
    u"Teostada juhtimine?", // 30,
    u"Juhtimise keeld", // 31,
    u"Juhtimine keelatud!", // 32,
    u"Keelamine maha", // 33,
    u"Lahti", // 34,
    u"Kinni", // 35,
    u"Uus olek", // 36,
    u"Vana olek", // 37,
    u"Õnnestus", // 38,
    u"Sideviga!", // 39,
    u"Pseodo signaal", // 40,
    u"värv", // 41,
    u"must", // 42,
    u"punane", // 43,
    u"lilla", // 44,
    u"roheline", // 45,
    u"sinine", // 46,
    u"oranz", // 47,
    u"Dispetser on sisse loginud.", // 48,
    u"Dispetser pole sisse loginud.", // 49,
    u"Registreerimine", // 50,
    u"Dispetseri registreerimine", // 51,
    u"Vigane kasutajanimi või salasõna!", // 52,
    u"Kasutajanimi", // 53,
    u"Salasõna", // 54,
    u"Logged out.", // 55,
    u"Logi sisse", // 56,
    u"Logi välja", // 57,
    u"Ajalugu", // 58,
    u"Teated", // 59,
    u"Teateid", // 60,
    u"kviteeri", // 61,
    u"kviteeri prioriteet", // 62,
    u"kviteerimise aeg", // 63,
    u"Filter", // 64,
    u"normaalolekust väljas", // 65,
    u"alarmist väljas", // 66,
    u"kriitilisest väljas", // 67,
    u"mõõtmine keelatud", // 68,
    u"graafik", // 69,
    u"nullnivoo", // 70,
    u"näita kõik", // 71,
    u"Uuenda graafik", // 72,
    u"Liiguta alla", // 73,
    u"Liiguta üles", // 74,
    u"Alarmi max.", // 75,
    u"Alarmi min.", // 76,
    u"Kriitiline max.", // 77,
    u"Kriitiline min.", // 78,
    u"Loks", // 79,
    u"Esitamise kohti", // 80,
    u"Sündmuste salv. lubatud", // 81,
    u"Perioodiline salvestamise intervall (min)", // 82,
    u"Perioodiline salvestamine", // 83,
    u"Nullilähedane piir", // 84,
    u"Kohti peale koma", // 85,
    u"Kaitse tüüp", // 86,
    u"Ühik", // 87,
    u"Traffo nimivool", // 88,
    u"Normaalolek", // 89,
    u"Prioriteet", // 90,
    u"Pseudo", // 91,
    u"Sündmuste salvestamine", // 92,
    u"Mastaabi alumine väärtus", // 93,
    u"Mastaabi ülemine väärtus", // 94,
    u"Prindi", // 95,
    u"Prindi", // 96,
    u"Salvesta faili", // 97,
    u"Prindi sündmused?", // 98,
    u"Prindi ajalugu?", // 99,
    u"Prindi logi?", // 100,
    u"Prindi päring?", // 101,
    u"Prindi tabel", // 102,
    u"Päringud", // 103,
    u"Saada päring", // 104,
    u"Skeemid", // 105,
    u"Vali skeem", // 106,
    u"Laadi skeem", // 107,
    u"Luba mõõtmine", // 108,
    u"Analog-mõõtmised", // 109,
    u"Digital-mõõtmised", // 110,
    u"Keela mõõtmine", // 111,
    u"Mõõtmised", // 112,
    u"Tabel", // 113,
    u"Tabelid", // 114,
    u"Tabeli andmed", // 115,
    u"Tabeli parameetrid", // 116,
    u"Lisa tabel", // 117,
    u"Uus tabel", // 118,
    u"Kustuta tabel", // 119,
    u"Uuenda tabel", // 120,
    u"Muuda tabelit", // 121,
    u"Laadi tabel", // 122,
    u"Tabeli nimi", // 123,
    u"Lisa veerg", // 124,
    u"Uuenda veerg", // 125,
    u"Veeru nimi", // 126,
    u"veeru max", // 127,
    u"veeru min", // 128,
    u"Lisa mõõtmine", // 129,
    u"Kustuta mõõtmine", // 130,
    u"Viga veeru uuendamisel", // 131,
    u"Viga - kontrolli tabeli nime.", // 132,
    u"Viga - kontrolli tabeli gruppi.", // 133,
    u"Viga - tabeli grupp ei saa olla", // 134,
    u"Viga - tabelis on juba selline analog-mõõtmine.", // 135,
    u"aeg", // 136,
    u"päev", // 137,
    u"tund", // 138,
    u"min", // 139,
    u"kuu", // 140,
    u"sek", // 141,
    u"aasta", // 142,
    u"Algus", // 143,
    u"Lõpp", // 144,
    u"Sort", // 145,
    u"Uuenda kilp", // 146,
    u"Kilp uuendatud", // 147,
    u"Kilp uuendamata", // 148,
    u"TJ", // 149,
    u"Lisa", // 150,
    u"Salvesta ekraanipilt", // 151,
    u"Skaalad", // 152,
    u"üles", // 153,
    u"alla", // 154,
    u"Heli maha", // 155,
    u"Paus", // 156,
    u"Uuenda", // 157,
    u"Lehekülgede arv", // 158,
    u"Päring on tühi", // 159,
    u"Mustvalge", // 160,
    u"Kõigile", // 161,
    u"Teadmata", // 162,
    u"Logimine", // 163,
    u"Registreerimine", // 164,
    u"Tuli sisse", // 165,
    u"Läks välja", // 166,
    u"Katkes", // 167,
    u"KATSE", // 168,
    u"Max", // 169,
    u"Min", // 170,
    u"Keskmine", // 171,
    u"kandiliselt", // 172,
    u"Valikud", // 173,
    u"Kinnita", // 174,
    u"Tunniti", // 175,
    u"Luba näidata muutuste tulpasid.", // 176,
    u"Muutused", // 177,
    u"Viimati muutus", // 178,
    u"Viimati juhiti", // 179,
    u"Tabel on täis!", // 180,
    u"Muutused kokku", // 181,
    u"otse ajalukku", // 182,
    u"Salvesta MS Exceli faili", // 183,
    u"Näita obj. ajalugu", // 184,
    u"Oled sa kindel, et soovid kviteerida kõiki sündmusi?", // 185,
    u"Sul on teine kasutajagrupp!", // 186,
    u"Näita ka arvutuslikud", // 187,
    u"Alarmid", // 188,
    u"Kustuta normis", // 189,
    u"Tekkimise aeg", // 190,
    u"Kadumise aeg", // 191,
    u"Kustuta automaatselt normis", // 192,
    u"Prindi alarmid?", // 193,
    u"Alarme", // 194,
    u"AT_OBJ", // 195,
    u"AT_KONTR", // 196,
    u"Communication error", // 197,
    u"Not topical", // 198,
    u"Invalid", // 199,
    u"Toggle Pseudo", // 200,
    u"Bay", // 201,
    u"Voltage Class", // 202,
    u"Adjust Alarm Boundaries", // 203,
    u"Local Filters:", // 204,
    u"Type", // 205,
    u"Unit", // 206,
    u"Toggle Normal", // 207,
    u"Read Only", // 208,
    u"Take Over", // 209,
    u"New Value", // 210,
    u"Current Value", // 211,
    u"Use Formula Value", // 212,
    u"Control Forbidden by User", // 213,
    u"Control Forbidden by DI", // 214,
    u"Temp. Pseudo", // 215,
    u"Comment", // 216,
    u"Temp. Pseudo", // 217,
    u"All On One Value Axis", // 218,
    u"All On Separate Value Axes", // 219,
    u"Check All", // 220,
    u"Hide All", // 221,
    u"Load Data While Scroling", // 222,
    u"Reset", // 223,
    u"Auto", // 224,
    u"Edit axis", // 225,
    u"File", // 226,
    u"Show", // 227,
    u"Print Preview", // 228,
    u"24h", // 229,
    u"Nr", // 230,
    u"nädal", // 231,
    u"mitu..", // 232
    // Korvel's own texts.
    u"Ühendus katkes %1, väärtused ei ole reaalajas", // 233
    u"ühenduse katseid: %1", // 234
};
} // namespace

// Starts from the built-in texts, so every index has a text before any translation is loaded.
TextTable::TextTable() { reset(); }

// Drops any loaded translation: every entry gets its built-in text again.
void TextTable::reset()
{
    for (int i = 0; i < Count; ++i)
        m_texts[i] = QString::fromUtf16(kBuiltIn[i]);
}

// Static: gives the built-in text whatever translation is loaded; an index outside 0 to Count - 1
// gives an empty string and no log line.
QString TextTable::builtInText(int index)
{
    return index >= 0 && index < Count ? QString::fromUtf16(kBuiltIn[index]) : QString();
}

QString TextTable::text(int index) const
{
    // Valid indices run from 0 to Count - 1; anything else is reported and answered with an empty
    // string.
    if (index >= 0 && index < Count)
        return m_texts[index];
    // Each bad index is logged only the first time, so repeated requests for it give one log line;
    // the set grows by one entry per distinct bad index.
    if (!m_reportedIndices.contains(index)) {
        m_reportedIndices.insert(index);
        const QString line = QStringLiteral("Text index %1 is outside the text table (0 to %2)").arg(index).arg(Count - 1);
        // Uses the log given to the table when there is one, otherwise the global klog.
        if (m_log)
            m_log->log(ClientLog::Critical, line);
        else
            klog(ClientLog::Critical, line);
    }
    return QString();
}

// Out-of-range indices are ignored without a log line, unlike in text().
void TextTable::setText(int index, const QString &text)
{
    if (index >= 0 && index < Count)
        m_texts[index] = text;
}

int TextTable::loadTranslation(const QString &fileName, ClientLog &log, bool numberTexts, bool numberLines)
{
    // Reads the whole file within TranslationLimit; a missing file is reported apart from one that
    // exists but cannot be used.
    sitefile::Contents file = sitefile::read(fileName, sitefile::TranslationLimit);
    // Returns -1 and leaves the current texts untouched.
    if (!file.exists) {
        log.log(ClientLog::Critical, QStringLiteral("Did not find translation file: ") + fileName);
        return -1;
    }
    // Nothing of a file that is not a translation replaces the built-in texts.
    const TextEncoding encoding = file.ok() ? detectTextEncoding(file.bytes) : TextEncoding::Ansi;
    const QString content = file.ok() ? decodeText(file.bytes, encoding) : QString();
    // The binary check comes first; the code page check applies only to ANSI files, since Unicode
    // files carry their own encoding.
    if (file.ok() && sitefile::isBinary(file.bytes))
        file.problem = QStringLiteral("is not a text file");
    else if (file.ok() && encoding == TextEncoding::Ansi && sitefile::looksLikeOtherCodePage(content))
        file.problem = QStringLiteral("is not written in the code page %1").arg(AnsiCodec::codePage());
    // Also catches the problems found by sitefile::read, such as a file that is too large or is
    // not a regular file.
    if (!file.problem.isEmpty()) {
        log.log(ClientLog::Critical,
                QStringLiteral("Translation file %1 %2, using the built-in texts").arg(fileName, file.problem));
        return -1;
    }

    int index = 0;
    // lineNumber counts every physical line, skipped ones included, so it matches the line number
    // shown in an editor.
    int lineNumber = 0;
    qsizetype start = 0;
    // Stops after Count texts or at the end of the content; any lines beyond Count texts are not
    // read.
    while (index < Count && start < content.size()) {
        qsizetype end = content.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = content.size();
        QString line = content.mid(start, end - start);
        // start moves past the newline; for a last line without one it becomes size + 1, which
        // ends the loop.
        start = end + 1;
        ++lineNumber;
        // Accepts CR LF and LF line ends alike.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Empty lines and lines starting with '#' do not use up an index.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Everything from the first '#' on is a comment, so a text cannot contain '#'; a line that
        // trims to nothing is skipped like an empty one.
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        QString text = trimBlanks(hash < 0 ? line : line.left(hash));
        if (text.isEmpty())
            continue;
        if (numberTexts)
            text = QString::number(index) + QLatin1Char('.') + text;
        if (numberLines)
            text = QString::number(lineNumber) + QLatin1Char('-') + text;
        // Texts fill indices in file order; entries after the last text read keep their previous
        // value, built-in or from an earlier translation.
        m_texts[index++] = text;
    }
    // Returns the number of texts taken, which is 0 for a file with no usable lines.
    log.log(ClientLog::Standard, QStringLiteral("Translation file %1: %2 texts").arg(fileName).arg(index));
    return index;
}
