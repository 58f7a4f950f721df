/*
 * Builds and runs one event list window for a ServerEventFrame in mode 'E', 'H' or 'N'. The
 * constructor creates the widgets, hides those the mode does not use, applies captions and fills
 * the filter boxes, then connects the frame's signals. Operator actions are forwarded to the
 * frame, which owns the rows model, the choices and the ranges, and the frame's signals drive the
 * refreshes back. columnsChanged from the column header feeds the row delegate's offsets and the
 * filter row placement. The layout is loaded on show and saved on close through a parameter file
 * named after the mode, and printing and export go through printOrExport.
 */
#include "events/ui/ServerEventFormUnit.h"

#include "app/ClientContext.h"
#include "events/EventExport.h"
#include "events/ServerEventUnit.h"
#include "events/ui/EventRowDelegate.h"
#include "events/ui/ListColumns.h"
#include "events/ui/ListLayout.h"
#include "events/ui/MultipleFilterSelection.h"
#include "events/ui/ServerEventKvitAllDialog.h"
#include "output/ui/DefaultPrintDialog.h"
#include "output/ui/ExportDialogs.h"
#include "output/ui/ListPrintout.h"
#include "signals/ui/VantaTimeInputComponent.h"
#include "signals/ui/VantaTimeInputUnit.h"
#include "signals/ui/VantaTimeTextField.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

QPushButton *button(QWidget *parent, const char *name)
{
    // Buttons never take focus, so clicking them leaves keyboard focus where it was.
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    // The focus policy applies to every button built here.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QComboBox *combo(QWidget *parent, const char *name)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    // The boxes are sized by their minimum contents length, not by their longest item.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return c;
}

QString frameColour(char mode)
{
    // Border colour by mode; any mode other than 'E' or 'H' gets green.
    switch (mode) {
    case 'E': return QStringLiteral("#770000");
    case 'H': return QStringLiteral("#000077");
    default: return QStringLiteral("#006600");
    }
}

} // namespace

// A top-level window that stays on top; the frame must outlive the form, whose rows model and
// signals come from it.
TServerEventForm::TServerEventForm(ClientContext &ctx, ServerEventUnit &unit, ServerEventFrame &frame, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_ctx(ctx), m_unit(unit), m_frame(frame)
{
    // The mode character is appended to the object name and to the parameter file name, for
    // example eventformE.dat.
    setObjectName(QStringLiteral("TServerEventForm") + QLatin1Char(frame.mode()));
    setMinimumSize(725, 250);
    resize(884, 504);
    m_parameters = std::make_unique<WindowParameterFile>(QStringLiteral("eventform") + QLatin1Char(frame.mode())
                                                             + QStringLiteral(".dat"),
                                                         ctx.log);
    // The widgets must exist before layoutForMode hides some of them and before captions and
    // choices are written into them.
    buildControls();
    layoutForMode();
    applyCaptions();
    refillChoices();

    // Choice, caption, visibility and selection requests from the frame all come in through these
    // connections.
    connect(&m_frame, &ServerEventFrame::choicesChanged, this, &TServerEventForm::refillChoices);
    connect(&m_frame, &ServerEventFrame::captionChanged, this, &TServerEventForm::refreshCaption);
    connect(&m_frame, &ServerEventFrame::visibilityRequested, this, [this](bool visible) {
        // closeEvent returns early while this flag is set, so a close caused here is not taken for
        // the operator's.
        m_hidingFromFrame = true;
        if (visible) {
            showNormal();
            raise();
            activateWindow();
        } else {
            hide();
        }
        m_hidingFromFrame = false;
    });
    connect(&m_frame, &ServerEventFrame::selectRowRequested, this, &TServerEventForm::selectRow);
    connect(&m_frame, &ServerEventFrame::multipleSelectionRequested, this, &TServerEventForm::openMultipleSelection);
    // Only history frames ('H' and 'N') have a range, a send button and a buffer button.
    if (ServerHistoryFrame *h = history()) {
        connect(h, &ServerHistoryFrame::rangeChanged, this, &TServerEventForm::refreshRange);
        // The frame enables and disables the send button directly.
        connect(h, &ServerHistoryFrame::sendEnabledChanged, okButton, &QWidget::setEnabled);
        // A paused buffer shows text 157 with " (0)", otherwise text 156.
        connect(h, &ServerHistoryFrame::bufferTextChanged, this,
                [this, h] { bufferButton->setText(h->events().paused ? text(157) + QStringLiteral(" (0)") : text(156)); });
    }
}

TServerEventForm::~TServerEventForm() = default;

QString TServerEventForm::text(int index) const { return m_ctx.texts.text(index); }

ServerHistoryFrame *TServerEventForm::history() const
{
    // Every mode but 'E' is treated as a history frame.
    return m_frame.mode() == 'E' ? nullptr : static_cast<ServerHistoryFrame *>(&m_frame);
}

void TServerEventForm::buildControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_decoration = new QFrame(this);
    m_decoration->setObjectName(QStringLiteral("decorationPanel"));
    // The object-name selector keeps the border from being passed on to child frames.
    m_decoration->setStyleSheet(QStringLiteral("QFrame#decorationPanel { border: 2px solid %1; }").arg(frameColour(mode())));
    outer->addWidget(m_decoration);
    auto *root = new QVBoxLayout(m_decoration);
    root->setContentsMargins(4, 4, 4, 4);
    root->setSpacing(3);

    // Server-side filter, buttons and count.
    auto *top = new QHBoxLayout;
    nameLabel = new QLabel(m_decoration);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    QFont bold = nameLabel->font();
    bold.setBold(true);
    nameLabel->setFont(bold);
    m_rangePanel = new QWidget(m_decoration);
    auto *range = new QHBoxLayout(m_rangePanel);
    range->setContentsMargins(0, 0, 0, 0);
    setStartButton = button(m_rangePanel, "setStartButton");
    startField = new TVantaTimeTextField(m_rangePanel);
    startField->setObjectName(QStringLiteral("startField"));
    setEndButton = button(m_rangePanel, "setEndButton");
    endField = new TVantaTimeTextField(m_rangePanel);
    endField->setObjectName(QStringLiteral("endField"));
    for (TVantaTimeTextField *f : {startField, endField}) {
        f->setTimeFormats(m_ctx.timeFormats);
        f->setErrorLog([this](int level, const QString &line) { m_ctx.log.log(level, line); });
        // The fields are as wide as a template time and date plus 10 pixels.
        f->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral(" 00:00:00 00.00.00 ")) + 10);
    }
    startDialog = new TVantaTimeInputComponent(this);
    endDialog = new TVantaTimeInputComponent(this);
    for (TVantaTimeInputComponent *d : {startDialog, endDialog}) {
        // The time dialogs read their texts through the same lookup as the form.
        d->setLanguage([this](int i) { return text(i); });
        d->setErrorLog([this](int level, const QString &line) { m_ctx.log.log(level, line); });
    }
    H_timeButton1 = button(m_rangePanel, "H_timeButton1");
    H_timeButton4 = button(m_rangePanel, "H_timeButton4");
    timeButton1 = button(m_rangePanel, "timeButton1");
    timeButton2 = button(m_rangePanel, "timeButton2");
    timeButton3 = button(m_rangePanel, "timeButton3");
    H_timeButton1->setCheckable(true);
    H_timeButton4->setCheckable(true);
    // H_timeButton1 starts checked; the range button handler below keeps at most one of the two
    // checked.
    H_timeButton1->setChecked(true);
    directHistory = new QCheckBox(m_rangePanel);
    directHistory->setObjectName(QStringLiteral("directHistory"));
    okButton = button(m_rangePanel, "okButton");
    // All range controls sit in one panel, so layoutForMode can hide them together in mode 'E'.
    for (QWidget *w : std::initializer_list<QWidget *>{setStartButton, startField, setEndButton, endField, H_timeButton1,
                                                       H_timeButton4, timeButton1, timeButton2, timeButton3,
                                                       directHistory, okButton})
        range->addWidget(w);
    top->addWidget(nameLabel);
    top->addWidget(m_rangePanel);

    groupChoice = combo(m_decoration, "groupChoice");
    minPriChoice = combo(m_decoration, "minPriChoice");
    minPriCheck = new QCheckBox(m_decoration);
    minPriCheck->setObjectName(QStringLiteral("minPriCheck"));
    groupChoice->setMinimumContentsLength(12);
    minPriChoice->setMinimumContentsLength(8);
    top->addWidget(groupChoice);
    top->addWidget(minPriChoice);
    top->addWidget(minPriCheck);
    // The alarm box is not put into a layout here; layoutForMode places it by mode.
    ComboBoxAlarm = combo(m_decoration, "ComboBoxAlarm");
    ComboBoxAlarm->setMinimumContentsLength(5);
    top->addStretch(1);
    bufferButton = button(m_decoration, "bufferButton");
    soundOffButton = button(m_decoration, "soundOffButton");
    objHistoryButton = button(m_decoration, "objHistoryButton");
    printButton = button(m_decoration, "printButton");
    kvitAllButton = button(m_decoration, "kvitAllButton");
    kvitButton = button(m_decoration, "kvitButton");
    for (QPushButton *b : {bufferButton, soundOffButton, objHistoryButton, printButton, kvitAllButton, kvitButton})
        top->addWidget(b);
    amountLabel = new QLabel(m_decoration);
    amountLabel->setObjectName(QStringLiteral("amountLabel"));
    amountLabel2 = new QLabel(m_decoration);
    amountLabel2->setObjectName(QStringLiteral("amountLabel2"));
    top->addWidget(amountLabel);
    top->addWidget(amountLabel2);
    root->addLayout(top);

    // Local filters above their columns.
    m_filterRow = new QWidget(m_decoration);
    m_filterRow->setObjectName(QStringLiteral("filterRow"));
    minPriButton = button(m_filterRow, "minPriButton");
    minPriButton->setCheckable(true);
    sortButton = button(m_filterRow, "sortButton");
    LabelSortedBy = new QLabel(m_filterRow);
    LabelSortedBy->setObjectName(QStringLiteral("LabelSortedBy"));
    stationChoice = combo(m_filterRow, "stationChoice");
    ComboBoxVoltageClass = combo(m_filterRow, "ComboBoxVoltageClass");
    ComboBoxBay = combo(m_filterRow, "ComboBoxBay");
    ComboBoxType = combo(m_filterRow, "ComboBoxType");
    ComboBoxUnit = combo(m_filterRow, "ComboBoxUnit");
    // The filter row has no layout; placeFilterRow positions its children over their columns.
    m_filterRow->setFixedHeight(stationChoice->sizeHint().height() + 2);
    root->addWidget(m_filterRow);

    columns = new ListColumnHeader(m_decoration);
    root->addWidget(columns);

    list1 = new QListView(m_decoration);
    list1->setObjectName(QStringLiteral("list1"));
    // Uniform sizes let the view use the delegate's single size hint for every row.
    list1->setUniformItemSizes(true);
    list1->setSelectionMode(QAbstractItemView::SingleSelection);
    list1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list1->setLayoutMode(QListView::SinglePass);
    // The delegate is parented to list1 and starts with the configured font size.
    m_delegate = new EventRowDelegate(m_ctx.timeFormats, EventRowDelegate::Style::Window, list1);
    m_delegate->setFontSize(m_ctx.config.FontSize);
    list1->setItemDelegate(m_delegate);
    // The rows model belongs to the frame; the view only displays it.
    list1->setModel(&m_frame.rows());
    root->addWidget(list1, 1);

    // Acknowledging all goes to the frame with the chosen priority entry and the exact-match flag.
    ackAllDialog = new TKvitAllDlg(
        mode(), [this](int i) { return text(i); },
        [this](int entry, bool exact) { m_frame.acknowledgeByPriority(entry, exact); }, this);

    // Wiring.
    connect(columns, &ListColumnHeader::columnsChanged, this, &TServerEventForm::relayoutColumns);
    // Each local filter box is paired with the frame choice it drives.
    const std::pair<QComboBox *, EventChoice> filters[] = {
        {stationChoice, EventChoice::Station}, {ComboBoxVoltageClass, EventChoice::VoltageClass},
        {ComboBoxBay, EventChoice::Bay},       {ComboBoxType, EventChoice::Type},
        {ComboBoxUnit, EventChoice::Unit},     {ComboBoxAlarm, EventChoice::Alarm}};
    for (const auto &[box, which] : filters) {
        // Ignored while refillChoices runs. Entry 0 gets a button-coloured background; any other
        // entry clears the style sheet.
        connect(box, &QComboBox::activated, this, [this, box = box, which = which](int entry) {
            if (m_filling)
                return;
            m_frame.filterChanged(which, entry);
            box->setStyleSheet(entry > 0 ? QString() : QStringLiteral("QComboBox { background: palette(button); }"));
        });
    }
    // Any of the three server filter controls copies all three to the frame; only mode 'E' reports
    // the change at once, other modes just store it.
    const auto serverFilter = [this] {
        if (m_filling)
            return;
        m_frame.priorityChoice.selected = minPriChoice->currentIndex();
        m_frame.groupChoice.selected = groupChoice->currentIndex();
        m_frame.exactPriority = minPriCheck->isChecked();
        // minPriButton mirrors the check box; clicking it sets the box, whose toggled signal runs
        // this handler again.
        minPriButton->setChecked(minPriCheck->isChecked());
        minPriButton->setText((minPriCheck->isChecked() ? QStringLiteral("= ") : QStringLiteral(">= ")) + text(90));
        if (mode() == 'E')
            m_frame.serverFilterChanged();
    };
    connect(minPriChoice, &QComboBox::activated, this, serverFilter);
    connect(groupChoice, &QComboBox::activated, this, serverFilter);
    // toggled also fires when refillChoices sets the box, which is why the handler checks
    // m_filling.
    connect(minPriCheck, &QCheckBox::toggled, this, serverFilter);
    connect(minPriButton, &QPushButton::clicked, this, [this](bool on) { minPriCheck->setChecked(on); });
    connect(sortButton, &QPushButton::clicked, this, [this] {
        // In mode 'E' the quick list is rebuilt as well, so the strip follows the new sort.
        m_frame.toggleSort();
        if (mode() == 'E')
            m_unit.rebuildQuickList();
    });
    connect(soundOffButton, &QPushButton::clicked, this, [this] { m_ctx.audio.stopAlarm(); });
    connect(kvitButton, &QPushButton::clicked, this, [this] {
        // The frame returns the row to select next; selectRow ignores rows out of range such as
        // -1.
        const int next = m_frame.acknowledgeSelected(selectedRow());
        selectRow(next);
    });
    connect(kvitAllButton, &QPushButton::clicked, this, [this] {
        ackAllDialog->show();
        ackAllDialog->raise();
    });
    connect(objHistoryButton, &QPushButton::clicked, this, [this] {
        // With no current row selectedRow gives -1, and nothing happens when no record is found.
        if (const Event *e = m_frame.events().recordAtRow(selectedRow()))
            m_unit.showObjectHistory(e->objectId, e->name);
    });
    connect(printButton, &QPushButton::clicked, this, [this] {
        // The print dialog is created on first use and kept, so its connections are made only
        // once.
        if (!m_printDialog) {
            m_printDialog = new TDefaultPrintDlg(this);
            m_printDialog->setTextLookup([this](int i) { return text(i); });
            connect(m_printDialog, &TDefaultPrintDlg::printClicked, this, [this] { printOrExport(0); });
            connect(m_printDialog, &TDefaultPrintDlg::saveToFileClicked, this, [this] { printOrExport(1); });
            connect(m_printDialog, &TDefaultPrintDlg::saveToExcelClicked, this, [this] { printOrExport(2); });
        }
        m_printDialog->setWindowTitle(text(95));
        // The dialog's info text differs between mode 'E' and the other modes.
        m_printDialog->infoLabel->setText(text(mode() == 'E' ? 98 : 99));
        m_printDialog->show();
    });
    connect(list1, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        if (const Event *e = m_frame.events().recordAtRow(index.row()))
            m_ctx.schema.levels.showObject(e->objectId);
    });
    if (ServerHistoryFrame *h = history()) {
        connect(bufferButton, &QPushButton::clicked, this, [h] { h->togglePause(); });
        connect(okButton, &QPushButton::clicked, this, [h] { h->sendButtonClick(); });
        connect(directHistory, &QCheckBox::toggled, this, [h](bool on) { h->directHistory = on; });
        // Leaving the start field: the end follows to the next midnight.
        connect(startField, &TVantaTimeTextField::timeChanged, this, [this, h] { h->startLeft(startField->time()); });
        connect(endField, &TVantaTimeTextField::timeChanged, this, [this, h] {
            // The end field only stores the time; the start field's handler also moves the end.
            h->rangeEnd = endField->time();
        });
        connect(setStartButton, &QPushButton::clicked, this, [this, h] {
            startDialog->setTimeFormats(m_ctx.timeFormats);
            startDialog->setCaption(text(143));
            startDialog->setTime(h->rangeStart);
            // A cancelled dialog leaves the range unchanged.
            if (!startDialog->execute(this))
                return;
            // In mode 'N' a chosen start is handled like leaving the start field; other modes
            // confirm it.
            if (mode() == 'N')
                h->startLeft(startDialog->time());
            else
                h->startConfirmed(startDialog->time());
        });
        connect(setEndButton, &QPushButton::clicked, this, [this, h] {
            endDialog->setTimeFormats(m_ctx.timeFormats);
            endDialog->setCaption(text(144));
            endDialog->setTime(h->rangeEnd);
            if (!endDialog->execute(this))
                return;
            // In mode 'N' the frame is an object frame, which handles the end itself.
            if (mode() == 'N')
                static_cast<ServerObjectFrame *>(h)->objectEndConfirmed(endDialog->time());
            else
                h->endConfirmed(endDialog->time());
        });
        // Checking one range button unchecks the other; unchecking is allowed, so both may be off,
        // and the frame gets both states.
        const auto rangeButtons = [this, h](QPushButton *pressed) {
            QPushButton *other = pressed == H_timeButton1 ? H_timeButton4 : H_timeButton1;
            if (pressed->isChecked())
                other->setChecked(false);
            h->setRangeButtons(H_timeButton1->isChecked(), H_timeButton4->isChecked());
        };
        connect(H_timeButton1, &QPushButton::clicked, this, [rangeButtons, this] { rangeButtons(H_timeButton1); });
        connect(H_timeButton4, &QPushButton::clicked, this, [rangeButtons, this] { rangeButtons(H_timeButton4); });
        // The three fixed-range buttons are wired only in mode 'N', to ranges 0, 1 and 2.
        if (mode() == 'N') {
            auto *object = static_cast<ServerObjectFrame *>(h);
            connect(timeButton1, &QPushButton::clicked, this, [object] { object->setObjectRange(0); });
            connect(timeButton2, &QPushButton::clicked, this, [object] { object->setObjectRange(1); });
            connect(timeButton3, &QPushButton::clicked, this, [object] { object->setObjectRange(2); });
        }
    }
}

void TServerEventForm::layoutForMode()
{
    const char m = mode();
    // Each control's visibility is a function of the mode alone.
    const bool e = m == 'E', h = m == 'H', n = m == 'N';
    bufferButton->setVisible(h);
    m_rangePanel->setVisible(!e);
    H_timeButton1->setVisible(h);
    H_timeButton4->setVisible(h);
    directHistory->setVisible(h);
    timeButton1->setVisible(n);
    timeButton2->setVisible(n);
    timeButton3->setVisible(n);
    soundOffButton->setVisible(e);
    minPriButton->setVisible(e);
    minPriCheck->setVisible(h);
    groupChoice->setVisible(!n);
    minPriChoice->setVisible(!n);
    nameLabel->setVisible(n);
    objHistoryButton->setVisible(!n);
    m_filterRow->setVisible(!n);
    amountLabel->setVisible(!n);
    amountLabel2->setVisible(!n);
    // The acknowledgement column is hidden in mode 'E'.
    columns->setLastColumnVisible(!e);
    // The alarm box moves between the top bar ('E') and the filter row (other modes).
    ComboBoxAlarm->setParent(e ? m_decoration : m_filterRow);
    // Index 4 of the top layout puts the box after the name label, range panel, group and priority
    // boxes, just before minPriCheck.
    if (e) {
        // In the current-event window the alarm choice sits with the buttons.
        static_cast<QHBoxLayout *>(m_decoration->layout()->itemAt(0)->layout())->insertWidget(4, ComboBoxAlarm);
    }
    // Reparenting hides a widget, so its visibility is set afterwards.
    ComboBoxAlarm->setVisible(!n);
}

void TServerEventForm::applyCaptions()
{
    // The frame switches language first, so the captions read from it below are current.
    m_frame.applyLanguage();
    // Nine header texts in Column order, priority first.
    columns->setTexts({text(90), text(136), text(24), text(202), text(201), text(9), text(11), text(15), text(63)});
    kvitButton->setText(text(61));
    kvitAllButton->setText(text(62));
    printButton->setText(text(96));
    soundOffButton->setText(text(155));
    objHistoryButton->setText(text(184));
    sortButton->setText(text(145));
    okButton->setText(text(104));
    setStartButton->setText(text(143));
    setEndButton->setText(text(144));
    directHistory->setText(text(182));
    H_timeButton1->setText(text(137));
    H_timeButton4->setText(text(231));
    timeButton1->setText(text(137));
    timeButton2->setText(text(140));
    timeButton3->setText(text(142));
    // "= " marks an exact priority match and ">= " a minimum.
    minPriCheck->setText((minPriCheck->isChecked() ? QStringLiteral("= ") : QStringLiteral(">= ")) + text(90));
    minPriButton->setText(minPriCheck->text());
    if (ServerHistoryFrame *h = history())
        bufferButton->setText(h->events().paused ? h->bufferButtonText() : text(156));
    amountLabel2->setText(text(60));
    refreshCaption();
}

QComboBox *TServerEventForm::comboFor(EventChoice which) const
{
    switch (which) {
    case EventChoice::Station: return stationChoice;
    case EventChoice::VoltageClass: return ComboBoxVoltageClass;
    case EventChoice::Bay: return ComboBoxBay;
    case EventChoice::Type: return ComboBoxType;
    case EventChoice::Unit: return ComboBoxUnit;
    case EventChoice::Alarm: return ComboBoxAlarm;
    }
    return nullptr;
}

void TServerEventForm::refillChoices()
{
    // Keeps the filter handlers from passing the programmatic changes below to the frame.
    m_filling = true;
    for (EventChoice which : {EventChoice::Station, EventChoice::VoltageClass, EventChoice::Bay, EventChoice::Type,
                              EventChoice::Unit, EventChoice::Alarm})
        showChoices(comboFor(which), m_frame.choice(which));
    showChoices(groupChoice, m_frame.groupChoice);
    showChoices(minPriChoice, m_frame.priorityChoice);
    minPriCheck->setChecked(m_frame.exactPriority);
    minPriButton->setChecked(m_frame.exactPriority);
    // Long drop-downs use half the window's height.
    for (QComboBox *box : {stationChoice, ComboBoxVoltageClass, ComboBoxBay, ComboBoxType, ComboBoxUnit, groupChoice}) {
        // The max keeps a zero font height from dividing by zero.
        const int entryHeight = std::max(1, box->fontMetrics().height() + 4);
        // Half the window's height in entries, but at least 10: height 504 and entry height 18
        // give 252 / 18 = 14 items.
        const int n = (height() / 2) / entryHeight;
        box->setMaxVisibleItems(n > 10 ? n : 10);
    }
    m_filling = false;
}

void TServerEventForm::refreshCaption()
{
    setWindowTitle(m_frame.caption());
    amountLabel->setText(m_frame.countLabel);
    LabelSortedBy->setText(text(13) == m_frame.sortedByText() ? m_frame.sortedByText() : m_frame.sortedByText());
    // The object name label is filled only in mode 'N'.
    if (mode() == 'N')
        nameLabel->setText(static_cast<ServerObjectFrame &>(m_frame).objectName);
}

void TServerEventForm::refreshRange()
{
    ServerHistoryFrame *h = history();
    if (!h)
        return;
    // Formats are set again each time, so a changed configuration shows in the fields.
    startField->setTimeFormats(m_ctx.timeFormats);
    endField->setTimeFormats(m_ctx.timeFormats);
    startField->set(text(143), h->rangeStart, false);
    endField->set(text(144), h->rangeEnd, false);
}

int TServerEventForm::selectedRow() const
{
    const QModelIndex i = list1->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TServerEventForm::selectRow(int row)
{
    // Rows out of range, including -1, are ignored.
    if (row < 0 || row >= m_frame.rows().rowCount())
        return;
    list1->setCurrentIndex(m_frame.rows().index(row, 0));
}

void TServerEventForm::relayoutColumns()
{
    m_delegate->setOffsets(columns->offsets());
    placeFilterRow();
    list1->viewport()->update();
}

void TServerEventForm::placeFilterRow()
{
    const int h = m_filterRow->height();
    // The header and the filter row are both children of the decoration panel; the shift turns
    // header x into filter-row x.
    const int shift = columns->geometry().left() - m_filterRow->geometry().left();
    // Boxes are at least 20 pixels wide, so a hidden or zero-width column still keeps its box
    // usable.
    const auto put = [&](QWidget *w, ListColumnHeader::Column c) {
        w->setGeometry(shift + columns->headerLeft(c), 0, std::max(20, columns->headerWidth(c)), h);
    };
    // The priority button sits over the priority column only in mode 'E'.
    if (mode() == 'E')
        put(minPriButton, ListColumnHeader::Pri);
    const int timeLeft = shift + columns->headerLeft(ListColumnHeader::Time);
    const int timeWidth = columns->headerWidth(ListColumnHeader::Time);
    // The time column is split: the sort button takes the left half and the label the rest after a
    // 4-pixel gap, so width 172 gives 86 and 82.
    sortButton->setGeometry(timeLeft, 0, timeWidth / 2, h);
    LabelSortedBy->setGeometry(timeLeft + timeWidth / 2 + 4, 0, timeWidth / 2 - 4, h);
    put(stationChoice, ListColumnHeader::Station);
    put(ComboBoxVoltageClass, ListColumnHeader::VoltageClass);
    put(ComboBoxBay, ListColumnHeader::Bay);
    // The type box sits over the status column and the unit box over the value column.
    put(ComboBoxType, ListColumnHeader::Status);
    put(ComboBoxUnit, ListColumnHeader::Value);
    // Outside mode 'E' the alarm box sits over the acknowledgement column, which only those modes
    // show.
    if (mode() != 'E')
        put(ComboBoxAlarm, ListColumnHeader::AckTime);
}

void TServerEventForm::loadParameters()
{
    // setLayout emits columnsChanged only when every edge was read, so the relayout after it makes
    // sure offsets and the filter row follow.
    applyListLayout(*this, *columns, m_parameters->load(), minimumSize(), m_ctx.log, m_parameters->fileName());
    relayoutColumns();
}

void TServerEventForm::saveParameters()
{
    // saveOnClose() decides both ways: when true the layout is saved on close and not reloaded on
    // show, when false it is reloaded on each show and never saved.
    if (!m_parameters->saveOnClose())
        return;
    m_parameters->save(listLayoutValues(*this, *columns));
}

void TServerEventForm::showEvent(QShowEvent *event)
{
    // The acknowledge buttons follow the operator's control permission on each show.
    const bool allowed = m_ctx.operatorSettings.controlAllowed;
    kvitButton->setEnabled(allowed);
    kvitAllButton->setEnabled(allowed);
    if (!m_parameters->saveOnClose())
        loadParameters();
    refillChoices();
    refreshCaption();
    refreshRange();
    // Columns are relaid after the base show, when the widgets have their shown geometry.
    QWidget::showEvent(event);
    relayoutColumns();
}

void TServerEventForm::closeEvent(QCloseEvent *event)
{
    // The layout is saved before the base class handles the close.
    saveParameters();
    QWidget::closeEvent(event);
    // Closes requested by the frame end here; an operator close in mode 'E' tells the frame, and
    // other modes hide and clear their frame.
    if (m_hidingFromFrame)
        return;
    // The operator closed the window.
    if (mode() == 'E')
        m_frame.windowClosedByOperator();
    else
        m_frame.hideAndClear();
}

void TServerEventForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize moves the header, so offsets and the filter row must follow.
    relayoutColumns();
}

void TServerEventForm::openMultipleSelection(EventChoice which)
{
    // A stack dialog, run modally, using the form's text lookup.
    TFormMultipleFilterSelection dialog([this](int i) { return text(i); }, this);
    QStringList chosen;
    // The dialog gets all of the choice's texts and the current filter texts; the frame is changed
    // only when it is accepted.
    if (dialog.choose(m_frame.choice(which).texts, m_frame.filterTexts(which), &chosen))
        m_frame.setMultipleSelection(which, chosen);
}

void TServerEventForm::printOrExport(int what)
{
    // what is 0 for printing, 1 for a file and 2 for a spreadsheet.
    if (what == 0) {
        QPrinter printer;
        if (!askPrinter(printer, this))
            return;
        const ColumnOffsets o = columns->offsets();
        // Screen offsets of the nine columns, with the priority column at 0.
        const int lefts[] = {0, o.time, o.station, o.voltageClass, o.bay, o.name, o.status, o.value, o.ackTime};
        const int headings[] = {90, 136, 24, 202, 201, 9, 11, 15, 63};
        std::array<int, 9> xs{};
        ListPrintout out(printer, m_ctx.config.FontPrintSize, [&](ListPrintout &p, int y) {
            // Screen offsets are scaled to the page width minus 100, then shifted 50 right: page
            // 2000 and edge 1306 give 1900 / 1306 ≈ 1.455, so the time column at 55 prints at 80 +
            // 50 = 130.
            const double scale = double(p.pageWidth() - 100) / std::max(1, o.rightEdge);
            for (int i = 0; i < 9; ++i) {
                // Rows read the x positions that this heading callback stores.
                xs[size_t(i)] = i == 0 ? ListPrintout::kLeft : int(std::lround(scale * lefts[i])) + 50;
                p.textOut(xs[size_t(i)], y, text(headings[i]));
            }
        });
        if (!out.begin())
            return;
        // Print mode 0 gives two lines per event, with the name on the second line under the
        // station column.
        const bool twoLines = m_ctx.config.EventPrintMode == 0;
        const int rowHeight = out.lineHeight() * (twoLines ? 2 : 1) + 2;
        const LinkedListEvent &list = m_frame.events();
        for (int r = 0; r < list.rowCount(); ++r) {
            const Event &e = *list.recordAtRow(r);
            const int y = out.placeRow(rowHeight);
            // With a local filter active every row is black; otherwise rows get their alarm
            // colours.
            out.painter().setPen(list.filterActive() ? QColor(Qt::black) : EventRowDelegate::textColour(e));
            out.textOut(xs[0], y, priorityMark(e.priority));
            out.textOut(xs[1], y, e.eventTime.dateTimeText(m_ctx.timeFormats, true, true));
            // Station and voltage class are both clipped at the bay column.
            out.textOutClipped(xs[2], y, xs[4] - xs[2], e.station);
            out.textOutClipped(xs[3], y, xs[4] - xs[3], e.voltageClass);
            out.textOutClipped(xs[4], y, xs[5] - xs[4], e.bay);
            out.textOut(twoLines ? xs[2] : xs[5], twoLines ? y + rowHeight / 2 : y, e.name);
            out.textOut(xs[6], y, e.statusText);
            // Values of every kind but digital are right-aligned to end four spaces before the
            // acknowledgement column.
            if (e.signalKind != EventKind::Digital) {
                const QString v = QString::number(e.value, 'f', 2);
                out.textOut(xs[8] - out.textWidth(QStringLiteral("    ")) - out.textWidth(v), y, v);
            }
            // The acknowledgement time is printed only for acknowledged events.
            if (e.acknowledged())
                out.textOut(xs[8], y, e.ackTime.dateTimeText(m_ctx.timeFormats, false, true));
            out.painter().setPen(ListPaint::kFrameGrey);
            // Each row is framed one unit above its text across the printable width.
            out.painter().drawRect(ListPrintout::kLeft, y - 1, out.pageWidth() - 100, rowHeight);
        }
        out.end();
        return;
    }
    ExportRequest request;
    // Mode 1 writes a file and mode 2 a spreadsheet.
    request.spreadsheet = what == 2;
    request.temp = ExportTemp::EventsAlarms;
    request.programFolder = QCoreApplication::applicationDirPath();
    request.tempFolder = QDir::currentPath();
    // The frame writes its rows in the form the export chooses.
    exportList(this, request, [this](ExportWriter &out, ExportForm form) { m_frame.writeExport(out, form); });
}
