/*
 * Checks the print dialogs and the paged list printout by driving their widgets the way a user
 * would. The default print dialog is subclassed so that each action records whether the dialog was
 * still visible when it ran. The printer dialog's modal call is answered from zero-delay timers,
 * which act inside its event loop and then close it. The list printout test prints to PDF,
 * extracts the text with the pdftotext tool and checks headings and row order page by page.
 */
#include "output/ui/DefaultPrintDialog.h"
#include "output/ui/ListPrintout.h"
#include "output/ui/PringDialog.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A print dialog of an owner that records what happened, in order.
class RecordingPrintDlg : public TDefaultPrintDlg
{
public:
    // Each override appends one entry naming the action and the dialog's visibility at that
    // moment, so "visible=0" shows the dialog was hidden before the action ran.
    QStringList events;

protected:
    void printAction() override { events.append(QString("print, visible=%1").arg(isVisible())); }
    void saveToFileAction() override { events.append(QString("file, visible=%1").arg(isVisible())); }
    void saveToExcelAction() override { events.append(QString("excel, visible=%1").arg(isVisible())); }
    void cancelAction() override { events.append(QString("cancel, visible=%1").arg(isVisible())); }
};

// Returns the text of a PDF through pdftotext; -layout keeps cells of one row on one line and "-"
// sends the text to standard output. Yields an empty string if the tool fails to finish within 20
// seconds or exits non-zero.
QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(DefaultPrintDlg, EveryButtonHidesTheDialogThenRunsTheOwnersAction)
{
    RecordingPrintDlg dlg;
    dlg.setWindowTitle("Events");
    dlg.infoLabel->setText("Print the event list?");
    QStringList signalsSeen;
    // Only the print and spreadsheet signals are watched, and the check after the loop expects
    // each once, in button order.
    QObject::connect(&dlg, &TDefaultPrintDlg::printClicked, [&] { signalsSeen.append("print"); });
    QObject::connect(&dlg, &TDefaultPrintDlg::saveToExcelClicked, [&] { signalsSeen.append("excel"); });

    const struct
    {
        QPushButton *button;
        QString event;
    } cases[] = {{dlg.printButton, "print, visible=0"},
                 {dlg.saveToFileButton, "file, visible=0"},
                 {dlg.saveToExcelButton, "excel, visible=0"},
                 {dlg.cancelButton, "cancel, visible=0"}};
    for (const auto &c : cases) {
        // Each case shows the dialog again, since the previous click left it hidden.
        dlg.show();
        ASSERT_TRUE(dlg.isVisible());
        c.button->click();
        EXPECT_FALSE(dlg.isVisible());
        ASSERT_FALSE(dlg.events.isEmpty());
        // constLast looks only at the entry the click just added.
        EXPECT_EQ(dlg.events.constLast(), c.event);
    }
    EXPECT_EQ(signalsSeen, (QStringList{"print", "excel"}));

    // Closing only hides: the owner shows the same dialog again.
    dlg.show();
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    // Without WA_DeleteOnClose the object survives close; having no parent plus stays-on-top keeps
    // it a separate top-level window.
    EXPECT_FALSE(dlg.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(dlg.isWindow());
    EXPECT_EQ(dlg.parentWidget(), nullptr) << "its own task-bar button";
}

TEST(DefaultPrintDlg, CaptionsComeFromTheTextTableWhenShownAndTheSpreadsheetButtonCanGo)
{
    TDefaultPrintDlg dlg;
    QMap<int, QString> table{{95, "Prindi"}, {97, "Salvesta faili"}, {183, "Salvesta MS Exceli faili"}, {4, "C"}};
    // The lambda reads the local table by reference, so later edits to it are seen. Captions are
    // fetched when the dialog is shown, not when the lookup is set.
    dlg.setTextLookup([&](int i) { return table.value(i); });
    dlg.show();
    EXPECT_EQ(dlg.printButton->text(), "Prindi");
    EXPECT_EQ(dlg.saveToFileButton->text(), "Salvesta faili");
    EXPECT_EQ(dlg.saveToExcelButton->text(), "Salvesta MS Exceli faili");
    EXPECT_EQ(dlg.cancelButton->text(), "C");
    dlg.hide();

    // A translation loaded later shows at the next showing.
    table[95] = "Print";
    // Hiding the spreadsheet button must leave the file button in place.
    dlg.setSpreadsheetButtonVisible(false); // the server log's dialog
    dlg.show();
    EXPECT_EQ(dlg.printButton->text(), "Print");
    EXPECT_FALSE(dlg.saveToExcelButton->isVisible());
    EXPECT_TRUE(dlg.saveToFileButton->isVisible());
    // Centring is checked only when a primary screen exists; the 2-pixel Manhattan tolerance
    // absorbs rounding when halving odd sizes.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        EXPECT_LE((dlg.frameGeometry().center() - screen->availableGeometry().center()).manhattanLength(), 2);
    }
}

TEST(PringDialog, OnlyAClickChoosesAPrinter)
{
    TPringDialog dlg;
    // Three printer names, with index 1 ("Office laser") as the current printer.
    dlg.setPrinterSource([] { return QStringList{"PDF", "Office laser", "Control room"}; }, [] { return 1; });
    dlg.setTextLookup([](int i) { return i == 160 ? QString("Mustvalge") : QString(); });

    struct Step
    {
        const char *name;
        std::function<void()> act;  // done while the dialog is open
        bool ok;                    // confirm or cancel
        PrinterOptions expected;
    };
    const Step steps[] = {
        {"pre-selection alone gives -1",
         [&] {
             EXPECT_EQ(dlg.ListBox1->currentRow(), 1) << "current printer shown selected";
             EXPECT_EQ(dlg.ListBox1->count(), 3);
             EXPECT_EQ(dlg.Label1->text(), "Print the schema");
             EXPECT_EQ(dlg.CheckBox1->text(), "Mustvalge");
         },
         true, {-1, false, false}},
        {"clicking the pre-selected printer chooses it, boxes set their flags",
         [&] {
             // Emitting itemClicked stands in for a mouse click on row 1. The click, not row 1
             // already being current, is what sets printerIndex to 1.
             emit dlg.ListBox1->itemClicked(dlg.ListBox1->item(1));
             dlg.CheckBox1->click();
             dlg.landscapebox->click();
         },
         true, {1, true, true}},
        {"next showing: printer and black-and-white reset, landscape kept",
         [&] {
             EXPECT_FALSE(dlg.CheckBox1->isChecked());
             EXPECT_TRUE(dlg.landscapebox->isChecked());
             // Moving the current row while the dialog is open counts as a choice, unlike the row
             // preset when it opens.
             dlg.ListBox1->setCurrentRow(2); // as moving with the keyboard does
         },
         true, {2, false, true}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // choosePrinterOptions blocks in the dialog's own event loop, so each step is queued on a
        // zero-delay timer. The timer fires once that loop runs, performs the step, then closes
        // the dialog with OK or Cancel.
        QTimer::singleShot(0, &dlg, [&] {
            s.act();
            (s.ok ? dlg.OKBtn : dlg.CancelBtn)->click();
        });
        PrinterOptions got;
        ASSERT_EQ(dlg.choosePrinterOptions("Print the schema", &got), s.ok);
        EXPECT_EQ(got.printerIndex, s.expected.printerIndex);
        EXPECT_EQ(got.blackAndWhite, s.expected.blackAndWhite);
        EXPECT_EQ(got.landscape, s.expected.landscape);
    }

    QTimer::singleShot(0, &dlg, [&] { dlg.CancelBtn->click(); });
    // Preset to non-default values so that any write on cancel would show up.
    PrinterOptions untouched{7, true, true};
    EXPECT_FALSE(dlg.choosePrinterOptions("Print the schema", &untouched));
    EXPECT_EQ(untouched.printerIndex, 7) << "cancel returns no results";

    // The first printer as current printer is not shown selected (index not above 0).
    dlg.setPrinterSource([] { return QStringList{"PDF", "Office laser"}; }, [] { return 0; });
    QTimer::singleShot(0, &dlg, [&] {
        // With current index 0 no row is preselected, so currentRow is -1.
        EXPECT_EQ(dlg.ListBox1->currentRow(), -1);
        dlg.OKBtn->click();
    });
    PrinterOptions got;
    EXPECT_TRUE(dlg.choosePrinterOptions("x", &got));
    EXPECT_EQ(got.printerIndex, -1);

    QPrinter printer(QPrinter::HighResolution);
    // With index -1 no printer is named, yet black-and-white still gives GrayScale and landscape
    // gives Landscape.
    applyPrinterOptions(printer, {-1, true, true}, dlg.printerNames());
    EXPECT_EQ(printer.colorMode(), QPrinter::GrayScale);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
}

// A long list printed to PDF: every page repeats the heading, rows come in order, and
// the text is really in the document.
TEST(ListPrintout, PdfPagesRepeatTheHeading)
{
    // The test is skipped rather than failed when the extraction tool is absent.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext not installed";
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("list.pdf"));
    printer.setPageSize(QPageSize(QPageSize::A4));

    // The heading callback receives the printout and a y position and draws both titles on that
    // line. The second title starts after the width of "Priority" plus four spaces.
    ListPrintout out(printer, 10, [](ListPrintout &p, int y) {
        p.textOut(ListPrintout::kLeft, y, "Priority");
        p.textOut(ListPrintout::kLeft + p.textWidth("Priority    "), y, "Substation");
    });
    ASSERT_TRUE(out.begin());
    // Two units of spacing are added to each line.
    const int rowHeight = out.lineHeight() + 2;
    const int rows = 150;
    int lastY = 0;
    for (int i = 1; i <= rows; ++i) {
        // placeRow returns where the row goes. The checks below require it to be below the heading
        // and to fit above the page bottom, so a row that would not fit must start a new page.
        const int y = out.placeRow(rowHeight);
        EXPECT_GE(y, ListPrintout::kTop + rowHeight);
        EXPECT_LE(y + rowHeight, out.pageHeight()) << "row " << i << " runs off the page";
        lastY = y;
        // Zero-padding to three digits ("row 007") keeps "row 1" from matching inside "row 10" or
        // "row 100".
        out.textOut(ListPrintout::kLeft, y, QString("row %1").arg(i, 3, 10, QChar('0')));
        // The non-ASCII letters check that text with diacritics survives into the PDF as
        // extractable text.
        out.textOut(ListPrintout::kLeft + out.textWidth("row 000    "), y, QString::fromUtf8("Vilnius ąčę"));
    }
    ASSERT_TRUE(out.end());
    EXPECT_GT(lastY, 0);
    ASSERT_GE(out.pageCount(), 2);

    const QString text = pdfText(dir.filePath("list.pdf"));
    // pdftotext separates pages with form feeds. Pages holding only whitespace are dropped before
    // the count is compared.
    const QStringList pages = text.split('\f', Qt::SkipEmptyParts);
    QStringList nonEmpty;
    for (const QString &p : pages)
        if (!p.trimmed().isEmpty())
            nonEmpty.append(p);
    // On a mismatch, the first 500 characters of extracted text are printed for diagnosis.
    ASSERT_EQ(nonEmpty.size(), out.pageCount()) << text.left(500).toStdString();
    int expectedRow = 1;
    for (const QString &page : nonEmpty) {
        const QStringList lines = page.split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.first().contains("Priority") && lines.first().contains("Substation"))
            << "page starts with the heading: " << lines.first().toStdString();
        for (const QString &line : lines.mid(1)) {
            // Lines that are not rows are skipped. Rows must carry consecutive numbers across page
            // breaks.
            if (!line.trimmed().startsWith("row"))
                continue;
            EXPECT_TRUE(line.contains(QString("row %1").arg(expectedRow, 3, 10, QChar('0')))) << line.toStdString();
            EXPECT_TRUE(line.contains(QString::fromUtf8("Vilnius ąčę"))) << line.toStdString();
            ++expectedRow;
        }
    }
    // expectedRow reaches 151 only if each of the 150 rows was seen once and in order.
    EXPECT_EQ(expectedRow, rows + 1) << "every row printed once, in order";
}
