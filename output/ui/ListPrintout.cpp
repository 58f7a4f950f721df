/*
 * Wraps a QPainter on a QPrinter for list printouts. begin() must come first: it opens the
 * painter, sets the font and draws the heading. placeRow() then hands out row positions and calls
 * newPage(), which repeats the heading. end() finishes the document. Measurements use the font
 * metrics of the printer, so they are in printer dots.
 */
#include "output/ui/ListPrintout.h"

#include <QFontMetrics>
#include <QPrintDialog>
#include <QPrinter>

bool askPrinter(QPrinter &printer, QWidget *parent)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

ListPrintout::ListPrintout(QPrinter &printer, int fontPrintSize, Heading heading)
    : m_printer(printer), m_heading(std::move(heading))
{
    // A size of zero or below falls back to 10 points.
    m_font.setPointSize(fontPrintSize > 0 ? fontPrintSize : 10);
}

ListPrintout::~ListPrintout()
{
    if (m_painter.isActive())
        m_painter.end();
}

bool ListPrintout::begin()
{
    if (!m_painter.begin(&m_printer))
        return false;
    m_painter.setFont(m_font);
    m_pages = 1;
    m_rowsOnPage = 0;
    if (m_heading)
        m_heading(*this, kTop);
    return true;
}

bool ListPrintout::end()
{
    if (!m_painter.isActive())
        return false;
    // Fails when ending the painter fails or when the printer is left in its error state.
    return m_painter.end() && m_printer.printerState() != QPrinter::Error;
}

int ListPrintout::pageWidth() const { return m_printer.pageLayout().paintRectPixels(m_printer.resolution()).width(); }

int ListPrintout::pageHeight() const
{
    return m_printer.pageLayout().paintRectPixels(m_printer.resolution()).height();
}

int ListPrintout::lineHeight() const
{
    return QFontMetrics(m_font, &m_printer).boundingRect(QStringLiteral("T_")).height();
}

int ListPrintout::textWidth(const QString &text) const
{
    return QFontMetrics(m_font, &m_printer).horizontalAdvance(text);
}

void ListPrintout::textOut(int x, int y, const QString &text)
{
    // drawText expects a baseline, so the ascent is added to make y the top of the text.
    m_painter.drawText(x, y + QFontMetrics(m_font, &m_printer).ascent(), text);
}

void ListPrintout::textOutClipped(int x, int y, int width, const QString &text)
{
    m_painter.save();
    // The clip box is two line heights tall, so in practice only the width cuts the text.
    m_painter.setClipRect(x, y, qMax(0, width), lineHeight() * 2);
    textOut(x, y, text);
    m_painter.restore();
}

bool ListPrintout::newPage()
{
    if (!m_printer.newPage())
        return false;
    ++m_pages;
    m_rowsOnPage = 0;
    m_painter.setFont(m_font);
    if (m_heading)
        m_heading(*this, kTop);
    return true;
}

int ListPrintout::placeRow(int rowHeight)
{
    // The first row of a page never starts a new one. Example: with row height 40, 10 rows on the
    // page and kTop 100, a new page starts when the page height is below 40*13+100 = 620.
    if (m_rowsOnPage > 0 && pageHeight() < rowHeight * (m_rowsOnPage + 3) + kTop)
        newPage();
    const int y = kTop + rowHeight * (m_rowsOnPage + 1);
    ++m_rowsOnPage;
    return y;
}
