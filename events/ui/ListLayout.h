#pragma once

#include "app/ui/WindowPlacement.h"
#include "events/ServerEventFrames.h"

#include <QComboBox>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

class ClientLog;

// What the event and alarm windows share beyond their column header and row painter.

// The window layout file of a list window (eventform*.dat, alarmform.dat), one number a
// line: top, left, width and height of the window, the left edge of each column after
// the priority column, and the last column's width. `Header` is the window's column
// header (lefts(), lastWidth(), setLayout()).

// Applies the lines read from the file: the place and size when that place is on a
// screen now (a size not below `minimum`), the columns when every edge was read.
template <typename Header>
void applyListLayout(QWidget &window, Header &columns, const std::vector<std::optional<int>> &values,
                     QSize minimum, ClientLog &log, const QString &file)
{
    constexpr size_t n = std::tuple_size_v<decltype(columns.lefts())>;
    if (values.size() < 4 + n + 1)
        return;
    QRect stored = window.geometry();
    if (values[0] && values[1])
        stored.moveTopLeft(QPoint(*values[1], *values[0]));
    if (values[2] && values[3])
        stored.setSize(QSize(std::max(*values[2], minimum.width()), std::max(*values[3], minimum.height())));
    if (storedPlaceOnScreen(stored, log, file)) {
        window.resize(stored.size());
        window.move(stored.topLeft());
    }
    auto lefts = columns.lefts();
    for (size_t i = 0; i < n; ++i) {
        if (!values[4 + i])
            return;
        lefts[i] = *values[4 + i];
    }
    columns.setLayout(lefts, values[4 + n] ? *values[4 + n] : columns.lastWidth());
}

// The lines to write.
template <typename Header>
std::vector<int> listLayoutValues(const QWidget &window, const Header &columns)
{
    std::vector<int> values{window.y(), window.x(), window.width(), window.height()};
    for (int left : columns.lefts())
        values.push_back(left);
    values.push_back(columns.lastWidth());
    return values;
}

// A filter choice box shows a choice list: its texts (the items are replaced only when
// they differ, so an open list is not rebuilt for nothing) and its selection.
inline void showChoices(QComboBox *box, const ChoiceList &c)
{
    bool same = box->count() == c.count();
    for (int i = 0; same && i < c.count(); ++i)
        same = box->itemText(i) == c.texts[i];
    if (!same) {
        box->clear();
        box->addItems(c.texts);
    }
    box->setCurrentIndex(c.selected);
}
