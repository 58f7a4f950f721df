#pragma once

#include <QFont>
#include <QPainter>
#include <QString>

#include <functional>

class QPrinter;
class QWidget;

// The standard system print dialog every list printout starts with. False when the
// operator cancels: then nothing is printed.
bool askPrinter(QPrinter &printer, QWidget *parent);

// A list printout on a printer, with the conventions all list printouts share: the font
// size is the configuration key FontPrintSize, text starts at x 50, the heading at y 100,
// rows follow it and every new page repeats the heading. Coordinates are printer dots
// inside the printable area, as the owning lists' layouts give them.
//
//   ListPrintout out(printer, config.FontPrintSize, [](ListPrintout &p, int y) { ... heading ... });
//   if (!out.begin()) ...error...
//   for (row : rows) { int y = out.placeRow(rowHeight); out.textOut(ListPrintout::kLeft, y, text); }
//   out.end();
class ListPrintout
{
public:
    static constexpr int kLeft = 50;
    static constexpr int kTop = 100;

    using Heading = std::function<void(ListPrintout &printout, int y)>;

    ListPrintout(QPrinter &printer, int fontPrintSize, Heading heading);
    ~ListPrintout();
    ListPrintout(const ListPrintout &) = delete;
    ListPrintout &operator=(const ListPrintout &) = delete;

    // Starts the document and prints the first heading. False when the printer cannot
    // be opened.
    bool begin();
    // Ends the document (sends it to the printer). False when printing failed.
    bool end();

    QPainter &painter() { return m_painter; }
    int pageWidth() const;
    int pageHeight() const;
    int pageCount() const { return m_pages; }
    // Height of one text line ("T_" in the printer font).
    int lineHeight() const;
    int textWidth(const QString &text) const;

    // Writes text with its top left corner at (x, y).
    void textOut(int x, int y, const QString &text);
    // Writes text clipped to the box from x to x + width.
    void textOutClipped(int x, int y, int width, const QString &text);

    // The y of the next row: rows start one row below the heading; before a row, when the
    // page height is less than rowHeight * (rows on this page + 3) + 100, a new page with
    // the heading is started.
    int placeRow(int rowHeight);
    // Starts a new page and prints the heading on it.
    bool newPage();

private:
    QPrinter &m_printer;
    QPainter m_painter;
    QFont m_font;
    Heading m_heading;
    int m_rowsOnPage = 0;
    int m_pages = 0;
};
