/*
 * Tests the export path: runExport calls a writer callback, here writeEvents, that produces event
 * lines either padded, as the CSV file checked byte for byte, or through a temporary text file
 * that is converted into a workbook. The fixture sets the windows-1257 code page and moves the
 * working folder away from the program folder, then restores both after each test. Workbooks are
 * read back by running the external unzip tool and parsing the shared strings and first sheet with
 * QXmlStreamReader. Other tests cover field padding, which texts become numeric cells, bytes the
 * code page leaves undefined, and what stays on disk when writing or conversion fails.
 */
#include "link/AnsiCodec.h"
#include "output/ExportExcel.h"
#include "output/ExportFile.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A file that cannot be opened reads as empty bytes, so a file that was never created equals an
// empty expectation.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper ends only this helper, not the calling test.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// One cell of a workbook read back from its XML.
struct Cell
{
    // Set when the cell has no t attribute or t is "n".
    bool number = false;
    bool formula = false;
    QString text;  // the text, or the number as written in the XML
};

// Streams one member of the archive to standard output with "unzip -p". A run longer than ten
// seconds or a non-zero exit gives empty bytes, and readSheet then finds no cells.
QByteArray unzipMember(const QString &zip, const QString &member)
{
    QProcess p;
    p.start("unzip", {"-p", zip, member});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// Reads the first sheet of an .xlsx by unzipping its XML: cell reference -> cell.
QMap<QString, Cell> readSheet(const QString &xlsx)
{
    // Shared strings are kept in file order, because cells of type "s" refer to them by position.
    QStringList shared;
    {
        QXmlStreamReader x(unzipMember(xlsx, "xl/sharedStrings.xml"));
        while (!x.atEnd()) {
            // IncludeChildElements joins the text of rich-text runs into one string.
            if (x.readNext() == QXmlStreamReader::StartElement && x.name() == u"si")
                shared.append(x.readElementText(QXmlStreamReader::IncludeChildElements));
        }
    }
    QMap<QString, Cell> cells;
    QXmlStreamReader x(unzipMember(xlsx, "xl/worksheets/sheet1.xml"));
    QString ref, type;
    Cell cell;
    while (!x.atEnd()) {
        const auto token = x.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (x.name() == u"c") {
                ref = x.attributes().value("r").toString();
                type = x.attributes().value("t").toString();
                // Reset at each c element because the same Cell object is reused for the whole
                // sheet.
                cell = Cell{};
                cell.number = type.isEmpty() || type == "n";
            } else if (x.name() == u"f") {
                cell.formula = true;
            } else if (x.name() == u"v") {
                const QString v = x.readElementText();
                // An index outside the list gives an empty string through QStringList::value.
                cell.text = type == "s" ? shared.value(v.toInt()) : v;
            } else if (x.name() == u"is") {
                // Inline strings carry their text inside the cell instead of in the shared list.
                cell.text = x.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        } else if (token == QXmlStreamReader::EndElement && x.name() == u"c") {
            // Stored at the cell's end tag, after its f, v and is children have all been seen.
            cells.insert(ref, cell);
        }
    }
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    return cells;
}

class ExportTest : public ::testing::Test
{
protected:
    // Saves the working folder and code page so TearDown can restore them for later tests; program
    // is kept canonical because the checks compare canonical paths.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previousDir = QDir::currentPath();
        previousPage = AnsiCodec::codePage();
        ASSERT_TRUE(AnsiCodec::setCodePage("windows-1257"));
        QDir(dir.path()).mkpath("program");
        QDir(dir.path()).mkpath("elsewhere");
        program = QDir(dir.filePath("program")).canonicalPath();
        QDir::setCurrent(dir.filePath("elsewhere")); // where a save dialog may have left us
    }
    void TearDown() override
    {
        QDir::setCurrent(previousDir);
        AnsiCodec::setCodePage(previousPage);
    }
    // Tests that read workbooks skip themselves when unzip is not on the PATH.
    bool unzipAvailable() const { return !QStandardPaths::findExecutable("unzip").isEmpty(); }

    QTemporaryDir dir;
    QString previousDir;
    QString previousPage;
    QString program;
};

// An event list the way its window writes it: header and lines, padded or compact.
void writeEvents(ExportWriter &w, ExportForm form)
{
    struct Row
    {
        QString mark, time, station, name, value;
    };
    // A header row, a name with a letter the code page encodes, and a row with a character outside
    // the code page plus a text that looks like a formula.
    const Row rows[] = {
        {"Priority", "time", "Substation", "Name", "Value"},
        {"******", "12:30:45", QString::fromUtf8("Šiauliai"), "T1 current", "231.50"},
        {"-", "12:31:00", QString::fromUtf8("Vilnius ✓"), "=SUM(A1:A9)", "-4"},
    };
    for (const Row &r : rows) {
        // Field widths 7, 8, 20, 20 and 10, each followed by "; ", with time and value
        // right-aligned. "Priority" has 8 characters, more than 7, so it is written whole.
        if (form == ExportForm::Padded) {
            w.writeLine(padField(r.mark, 7) + "; " + padField(r.time, 8, FieldAlign::Right) + "; "
                        + padField(r.station, 20) + "; " + padField(r.name, 20) + "; "
                        + padField(r.value, 10, FieldAlign::Right) + "; ");
        } else {
            // Compact lines have no padding and end with ';', which leaves an empty last field.
            w.writeLine(r.mark + ";" + r.time + ";" + r.station + ";" + r.name + ";" + r.value + ";");
        }
    }
}

} // namespace

TEST(ExportConventions, PaddingNamesAndFilters)
{
    EXPECT_EQ(padField(u"ab", 5), "ab   ");
    EXPECT_EQ(padField(u"ab", 5, FieldAlign::Right), "   ab");
    EXPECT_EQ(padField(u"abcdef", 3), "abcdef") << "padding never cuts";
    EXPECT_EQ(padField(u"", 2), "  ");
    // Each temporary export kind has its own fixed file name.
    EXPECT_EQ(exportTempFileName(ExportTemp::Table), "korvel_temp1.txt");
    EXPECT_EQ(exportTempFileName(ExportTemp::Query), "korvel_temp2.txt");
    EXPECT_EQ(exportTempFileName(ExportTemp::EventsAlarms), "korvel_temp3.txt");
    EXPECT_EQ(csvSaveFilter().qtFilter(), "CSV File (*.csv)");
    EXPECT_EQ(spreadsheetSaveFilter().qtFilter(), "xlsx (*.xlsx)");
    EXPECT_EQ(spreadsheetSaveFilter().defaultSuffix, "xlsx");
    // A default result carries no message.
    ExportResult result;
    EXPECT_EQ(result.message(), "");
    result.status = ExportResult::FileError;
    EXPECT_EQ(result.message(), "Error with saveing the file!");
    result.status = ExportResult::SpreadsheetError;
    EXPECT_EQ(result.message(), "Error with excel");
}

TEST(ExportConventions, SpreadsheetCellTypes)
{
    struct Case
    {
        QString field;
        bool number;
        double value;
    };
    // Only a '.' decimal point counts, surrounding spaces are allowed and exponents are accepted.
    // Commas, hex, inf, nan, an overflowing exponent and sixteen-digit integers stay text, while
    // fifteen digits still become a number.
    const Case cases[] = {
        {"231.50", true, 231.5},   {"-4", true, -4},        {"+0.5", true, 0.5},
        {"  42 ", true, 42},       {".25", true, 0.25},     {"1e3", true, 1000},
        {"7.", true, 7},           {"007", true, 7},        {"12:30:45", false, 0},
        {"13.12.24", false, 0},    {"1,5", false, 0},       {"inf", false, 0},
        {"nan", false, 0},         {"0x1F", false, 0},      {"", false, 0},
        {"-", false, 0},           {"1e999", false, 0},     {"1234567890123456", false, 0},
        {"123456789012345", true, 123456789012345.0},      {"0.000000000000000001", true, 1e-18},
    };
    for (const Case &c : cases) {
        const QVariant v = spreadsheetCell(c.field);
        EXPECT_EQ(v.typeId() == QMetaType::Double, c.number) << c.field.toStdString();
        if (c.number)
            EXPECT_DOUBLE_EQ(v.toDouble(), c.value) << c.field.toStdString();
        else
            EXPECT_EQ(v.toString(), c.field);
    }
    // Empty fields are kept, including the one after the final ';'.
    EXPECT_EQ(splitCompactLine("a;;b;"), (QStringList{"a", "", "b", ""}));
}

TEST_F(ExportTest, CsvIsPaddedInTheCodePageAndReturnsToTheProgramFolder)
{
    ExportRequest request;
    request.targetFile = dir.filePath("events.csv");
    request.programFolder = program;
    const ExportResult result = runExport(request, writeEvents);
    ASSERT_EQ(result.status, ExportResult::Ok) << result.detail.toStdString();
    // The export ends in the program folder, even though it started from "elsewhere".
    EXPECT_EQ(QDir::current().canonicalPath(), program);

    const QByteArray bytes = readBytes(request.targetFile);
    // Lines end in CRLF. The name with a code-page letter is written as that single byte, and the
    // character the code page lacks becomes '?'.
    const QByteArray expected = "Priority;     time; Substation          ; Name                ;      Value; \r\n"
                                "****** ; 12:30:45; \xD0iauliai            ; T1 current          ;     231.50; \r\n"
                                "-      ; 12:31:00; Vilnius ?           ; =SUM(A1:A9)         ;         -4; \r\n";
    EXPECT_EQ(bytes, expected);
}

TEST_F(ExportTest, SpreadsheetRoundTrip)
{
    if (!unzipAvailable())
        GTEST_SKIP() << "unzip not installed";
    ExportRequest request;
    request.targetFile = dir.filePath("events.xlsx");
    request.spreadsheet = true;
    request.temp = ExportTemp::EventsAlarms;
    request.tempFolder = program;
    request.programFolder = program;
    const ExportResult result = runExport(request, writeEvents);
    ASSERT_EQ(result.status, ExportResult::Ok) << result.detail.toStdString();
    // After a successful conversion the temporary text file is deleted.
    EXPECT_FALSE(QFile::exists(QDir(program).filePath("korvel_temp3.txt"))) << "temporary file deleted";
    EXPECT_EQ(QDir::current().canonicalPath(), program);
    EXPECT_TRUE(readBytes(request.targetFile).startsWith("PK")) << "a zip container";

    const QMap<QString, Cell> cells = readSheet(request.targetFile);
    struct Expect
    {
        const char *ref;
        bool number;
        QString text;
    };
    const Expect expected[] = {
        {"A1", false, "Priority"},
        {"E1", false, "Value"},
        {"A2", false, "******"},
        {"B2", false, "12:30:45"},
        {"C2", false, QString::fromUtf8("Šiauliai")},
        {"E2", true, "231.5"},
        {"C3", false, QString::fromUtf8("Vilnius ✓")},  // nothing lost on the way
        {"D3", false, "=SUM(A1:A9)"},                     // a text, never a formula
        {"E3", true, "-4"},
    };
    for (const Expect &e : expected) {
        ASSERT_TRUE(cells.contains(e.ref)) << e.ref;
        const Cell c = cells.value(e.ref);
        EXPECT_EQ(c.number, e.number) << e.ref;
        EXPECT_FALSE(c.formula) << e.ref;
        if (e.number)
            EXPECT_DOUBLE_EQ(c.text.toDouble(), e.text.toDouble()) << e.ref;
        else
            EXPECT_EQ(c.text, e.text) << e.ref;
    }
    EXPECT_FALSE(cells.contains("F1")) << "the empty field after the last ';' makes no cell";
    // Three rows of five fields make 15 cells.
    EXPECT_EQ(cells.size(), 15);
}

TEST_F(ExportTest, AnsiTextFilesConvertThroughTheCodePage)
{
    if (!unzipAvailable())
        GTEST_SKIP() << "unzip not installed";
    // Input with a header, one data row, an empty line, and a line with two empty fields before
    // "x", which lands in C4.
    writeBytes(dir.filePath("in.txt"), "Station;Value\r\n\xD0iauliai;1.5\r\n\r\n;;x\r\n");
    QString error;
    ASSERT_TRUE(convertToSpreadsheet(dir.filePath("in.txt"), dir.filePath("out.xlsx"), &error))
        << error.toStdString();
    const QMap<QString, Cell> cells = readSheet(dir.filePath("out.xlsx"));
    EXPECT_EQ(cells.value("A2").text, QString::fromUtf8("Šiauliai"));
    EXPECT_TRUE(cells.value("B2").number);
    EXPECT_EQ(cells.value("C4").text, "x") << "an empty line still takes its row";
    // The conversion leaves its source file in place.
    EXPECT_TRUE(QFile::exists(dir.filePath("in.txt"))) << "the text file is the caller's";
}

// A server name holding a byte the code page leaves undefined: the ANSI export writes
// that byte back, the spreadsheet keeps a character for it (a private-use one, valid in
// the sheet's XML), and nothing around it is lost.
TEST_F(ExportTest, UndefinedCodePageBytesSurviveTheExports)
{
    ASSERT_EQ(AnsiCodec::codePage(), "windows-1257");
    // Decoding keeps the undefined byte as a character, so it can be written back unchanged.
    const QString name = AnsiCodec::decode(QByteArray("T\x81-\xD0iauliai"));
    ExportWriter w;
    ASSERT_TRUE(w.open(dir.filePath("names.txt"), ExportWriter::Encoding::Ansi));
    ASSERT_TRUE(w.writeLine(QStringLiteral("Name;Value")));
    ASSERT_TRUE(w.writeLine(name + QStringLiteral(";1.5")));
    ASSERT_TRUE(w.close());
    // The ANSI writer turns the kept character back into the original byte.
    EXPECT_EQ(readBytes(dir.filePath("names.txt")), QByteArray("Name;Value\r\nT\x81-\xD0iauliai;1.5\r\n"));
    if (!unzipAvailable())
        GTEST_SKIP() << "unzip not installed";
    QString error;
    ASSERT_TRUE(convertToSpreadsheet(dir.filePath("names.txt"), dir.filePath("names.xlsx"), &error))
        << error.toStdString();
    const QMap<QString, Cell> cells = readSheet(dir.filePath("names.xlsx"));
    EXPECT_EQ(cells.value("A2").text, name);
    EXPECT_TRUE(cells.value("B2").number);
}

TEST_F(ExportTest, ConversionFailuresKeepTheTextFileAndTheOldTarget)
{
    // Unwritable target: "Error with excel", the temporary file stays for inspection.
    ExportRequest request;
    // The folder does not exist, so the conversion cannot write the workbook.
    request.targetFile = dir.filePath("no/such/folder/events.xlsx");
    request.spreadsheet = true;
    request.tempFolder = program;
    request.programFolder = program;
    const ExportResult result = runExport(request, writeEvents);
    EXPECT_EQ(result.status, ExportResult::SpreadsheetError);
    EXPECT_EQ(result.message(), "Error with excel");
    // The temporary file from the failed conversion is left in the temp folder.
    EXPECT_TRUE(QFile::exists(QDir(program).filePath("korvel_temp3.txt")));

    // A text file that cannot be read leaves an existing workbook as it was.
    writeBytes(dir.filePath("old.xlsx"), "previous workbook");
    QString error;
    EXPECT_FALSE(convertToSpreadsheet(dir.filePath("missing.txt"), dir.filePath("old.xlsx"), &error));
    EXPECT_TRUE(error.contains("missing.txt")) << error.toStdString();
    EXPECT_EQ(readBytes(dir.filePath("old.xlsx")), "previous workbook");
    // Neither the target nor any side file next to it is touched when the source is unreadable.
    EXPECT_EQ(QDir(dir.path()).entryList({"old.xlsx.*"}, QDir::Files), QStringList{}) << "no partial file left";
}

TEST_F(ExportTest, FileFailuresShowTheSaveError)
{
    struct Case
    {
        const char *name;
        QString target;
        std::function<void(ExportWriter &, ExportForm)> write;
        QByteArray leftInFile;
    };
    // A missing folder leaves no file at all; a writer throwing after one line leaves that line on
    // disk.
    const Case cases[] = {
        {"folder missing", dir.filePath("no/such/events.csv"), writeEvents, {}},
        {"writer throws after a line", dir.filePath("partial.csv"),
         [](ExportWriter &w, ExportForm) {
             w.writeLine(u"first;");
             throw std::runtime_error("record list changed");
         },
         "first;\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExportRequest request;
        request.targetFile = c.target;
        request.programFolder = program;
        // The exception thrown in the second case is reported as a FileError result, not passed
        // out of runExport.
        const ExportResult result = runExport(request, c.write);
        EXPECT_EQ(result.status, ExportResult::FileError);
        EXPECT_EQ(result.message(), "Error with saveing the file!");
        EXPECT_FALSE(result.detail.isEmpty());
        EXPECT_EQ(readBytes(c.target), c.leftInFile) << "a partly written file stays";
    }
}
