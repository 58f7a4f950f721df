/*
 * Builds and runs the alarm window: a server filter bar, local filter combos placed above their
 * columns, a column header with draggable boundaries, a list view of the frame's filtered rows
 * drawn by AlarmRowDelegate, and delete, history and print controls. The header holds the column
 * edges; each change emits columnsChanged, which gives the offsets to the delegate and places the
 * filter row again. Operator choices go to TAlarmsFrame, whose choicesChanged and countsChanged
 * signals refill the combos and the count, with m_filling keeping those refills from being taken
 * as operator changes. The layout is loaded from alarmform.dat on every show and saved on every
 * close.
 */
#include "alarms/ui/TAlarmsFormUnit.h"

#include "app/ClientContext.h"
#include "events/Event.h"
#include "events/ui/ListColumns.h"
#include "events/ui/ListLayout.h"
#include "events/ui/MultipleFilterSelection.h"
#include "output/ui/DefaultPrintDialog.h"
#include "output/ui/ExportDialogs.h"
#include "output/ui/ListPrintout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

// ---- Column headers ------------------------------------------------------------------------

namespace {
// Object names of the eight header labels and of their drag handles, by column index.
const char *const kHeaderNames[] = {"C_pri", "C_time", "C_station", "C_VoltClass", "C_Bay", "C_name", "C_status", "C_value"};
const char *const kHandleNames[] = {"Button1", "Button2", "Button3", "Button7", "Button8", "Button4", "Button5", "Button6"};
} // namespace

AlarmColumnHeader::AlarmColumnHeader(QWidget *parent) : QWidget(parent)
{
    // Each column gets a raised label and, at its right end, a grey handle with a split cursor
    // whose mouse events come to eventFilter.
    for (int i = 0; i < ColumnCount; ++i) {
        auto *h = new QLabel(this);
        h->setObjectName(QLatin1String(kHeaderNames[i]));
        h->setFrameShape(QFrame::Panel);
        h->setFrameShadow(QFrame::Raised);
        h->setIndent(3);
        m_headers[size_t(i)] = h;
        auto *b = new QWidget(this);
        b->setObjectName(QLatin1String(kHandleNames[i]));
        b->setCursor(Qt::SplitHCursor);
        b->setAutoFillBackground(true);
        QPalette pal = b->palette();
        pal.setColor(QPalette::Window, QColor(120, 120, 120));
        b->setPalette(pal);
        b->installEventFilter(this);
        m_handles[size_t(i)] = b;
    }
    // One text line plus 8 pixels of frame and padding.
    setFixedHeight(QFontMetrics(font()).height() + 8);
}

void AlarmColumnHeader::setTexts(const QStringList &texts)
{
    // Extra texts are ignored; missing ones leave the earlier captions.
    for (int i = 0; i < ColumnCount && i < texts.size(); ++i)
        m_headers[size_t(i)]->setText(texts[i]);
}

std::array<int, 7> AlarmColumnHeader::lefts() const
{
    std::array<int, 7> out{};
    // Edge 0, the first column's left, is not part of the layout: entries 0 to 6 are the left
    // edges of columns 1 to 7.
    for (int i = 0; i < 7; ++i)
        out[size_t(i)] = m_edges[size_t(i + 1)];
    return out;
}

void AlarmColumnHeader::setLayout(const std::array<int, 7> &lefts, int lastWidth)
{
    for (int i = 0; i < 7; ++i)
        m_edges[size_t(i + 1)] = lefts[size_t(i)];
    // The last column has no following edge, so its width is kept apart, at least Gap + 1 pixels.
    m_lastWidth = std::max(Gap + 1, lastWidth);
    place();
    emit columnsChanged();
}

int AlarmColumnHeader::headerWidth(Column c) const
{
    return c == Value ? m_lastWidth : m_edges[size_t(c) + 1] - m_edges[size_t(c)];
}

int AlarmColumnHeader::boundary(int c) const
{
    // Right edge of column c: the next column's left, or for the last column its left plus the
    // kept width.
    return c == Value ? m_edges[Value] + m_lastWidth : m_edges[size_t(c) + 1];
}

AlarmColumnOffsets AlarmColumnHeader::offsets() const
{
    AlarmColumnOffsets o;
    // The delegate draws the value text under the Status header and the end time under the Value
    // header.
    o.time = m_edges[Time];
    o.station = m_edges[Station];
    o.voltageClass = m_edges[VoltClass];
    o.bay = m_edges[Bay];
    o.name = m_edges[Name];
    o.value = m_edges[Status];
    o.endTime = m_edges[Value];
    o.rightEdge = m_edges[Value] + m_lastWidth;
    return o;
}

bool AlarmColumnHeader::dragBoundary(Column c, int x)
{
    // A boundary may only move to more than Gap pixels from the previous boundary and from the
    // next one (the widget's right side for the last column); otherwise nothing changes and false
    // is returned.
    const int previous = c == Pri ? 0 : boundary(c - 1);
    const int next = c == Value ? width() : boundary(c + 1);
    if (x <= previous + Gap || x >= next - Gap)
        return false;
    // Only this edge moves, so the following column grows or shrinks by the same amount; for the
    // last column the kept width changes.
    if (c == Value)
        m_lastWidth = x - m_edges[Value];
    else
        m_edges[size_t(c) + 1] = x;
    place();
    emit columnsChanged();
    return true;
}

QSize AlarmColumnHeader::sizeHint() const
{
    // Wide enough for every column plus the last handle.
    return QSize(boundary(Value) + HandleWidth, height());
}

void AlarmColumnHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void AlarmColumnHeader::place()
{
    for (int i = 0; i < ColumnCount; ++i) {
        const int left = m_edges[size_t(i)];
        const int right = boundary(i);
        // Each label runs from its column's left to its handle, which fills the last HandleWidth
        // pixels of the column; a label is never narrower than 1 pixel.
        m_headers[size_t(i)]->setGeometry(left, 0, std::max(1, right - left - HandleWidth), height());
        m_handles[size_t(i)]->setGeometry(right - HandleWidth, 0, HandleWidth, height());
    }
}

bool AlarmColumnHeader::eventFilter(QObject *watched, QEvent *event)
{
    const auto it = std::find(m_handles.begin(), m_handles.end(), watched);
    if (it == m_handles.end())
        return QWidget::eventFilter(watched, event);
    const int c = int(it - m_handles.begin());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A press only remembers the handle; the boundary moves once, on release, to where the
        // mouse was let go.
        m_dragging = c;
        return true;
    case QEvent::MouseButtonRelease:
        // Only a release on the handle that was pressed counts; its position is turned into header
        // coordinates before the drag.
        if (m_dragging == c) {
            const auto *me = static_cast<QMouseEvent *>(event);
            const int x = m_handles[size_t(c)]->mapTo(this, me->position().toPoint()).x();
            dragBoundary(Column(c), x);
        }
        m_dragging = -1;
        // Handle mouse events are consumed either way.
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// ---- Row painter -----------------------------------------------------------------------------

AlarmRowDelegate::AlarmRowDelegate(const TimeFormats &formats, QObject *parent)
    : QStyledItemDelegate(parent), m_formats(formats)
{
    // 9 points until the window sets the configured font size.
    setFontSize(9);
}

void AlarmRowDelegate::setFontSize(int pointSize) { m_font = ListPaint::rowFont(pointSize, m_rowHeight); }

QSize AlarmRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Every row is as wide as the header's columns, so the view scrolls horizontally over all of
    // them.
    return QSize(m_offsets.rightEdge, m_rowHeight);
}

QColor AlarmRowDelegate::background(const TAlarm &a)
{
    // Rows whose status word has bit 0x1000 set are white, all others the acknowledged grey.
    return (a.stateFlags & 0x1000) ? QColor(Qt::white) : ListPaint::kAcknowledgedGrey;
}

QColor AlarmRowDelegate::priorityColour(int priority)
{
    // Priority 1 is red, 2 and 3 are yellow, anything else (4, or 0 while unknown) is white.
    return priority == 1 ? QColor(Qt::red) : (priority == 2 || priority == 3) ? QColor(Qt::yellow) : QColor(Qt::white);
}

QColor AlarmRowDelegate::textColour(const TAlarm &a)
{
    // Green once the server reported the disappearance, red before.
    return a.ended ? ListPaint::kNormalGreen : ListPaint::kAlarmRed;
}

void AlarmRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // An index without an alarm record paints nothing.
    if (const TAlarm *a = AlarmListModel::recordOf(index))
        paintAlarm(*painter, option.rect, *a, option.state & QStyle::State_Selected);
}

void AlarmRowDelegate::paintAlarm(QPainter &p, const QRect &row, const TAlarm &a, bool selected) const
{
    p.save();
    p.setFont(m_font);
    const QFontMetrics fm(m_font);
    const int x0 = row.left();
    // The text line is centred vertically in the row, or starts at its top if the row is lower
    // than the font.
    const int y = row.top() + std::max(0, (row.height() - fm.height()) / 2);
    p.fillRect(row, background(a));
    // The priority cell is six asterisks plus 4 pixels wide, whatever the column width.
    const int priWidth = fm.horizontalAdvance(QStringLiteral("******")) + 4;
    p.fillRect(QRect(x0, row.top(), priWidth, row.height()), priorityColour(a.priority));
    p.setPen(Qt::black);
    p.drawText(x0 + 2, y + fm.ascent(), priorityMark(a.priority));

    const AlarmColumnOffsets &o = m_offsets;
    p.setPen(textColour(a));
    ListPaint::drawEventTime(p, x0 + o.time, y, x0 + o.station, a.startTime, m_formats);
    // Later cells are painted over earlier ones.
    ListPaint::drawClipped(p, x0 + o.station, y, x0 + o.value, a.station);
    // The station text may run up to the value column; where voltage class, bay or name is
    // present, their part is filled with the background again first, so with all three empty the
    // station shows across those columns.
    if (!a.voltageClass.isEmpty() || !a.bay.isEmpty()) {
        p.fillRect(QRect(x0 + o.voltageClass, row.top(), o.value - o.voltageClass, row.height()), background(a));
        ListPaint::drawClipped(p, x0 + o.voltageClass, y, x0 + o.bay, a.voltageClass);
        ListPaint::drawClipped(p, x0 + o.bay, y, x0 + o.name, a.bay);
    }
    if (!a.name.isEmpty()) {
        // The name cell is cleared up to the value column, covering any station or bay overflow.
        p.fillRect(QRect(x0 + o.name, row.top(), o.value - o.name, row.height()), background(a));
        ListPaint::drawClipped(p, x0 + o.name, y, x0 + o.value, a.name);
    }
    ListPaint::drawClipped(p, x0 + o.value, y, x0 + o.endTime, a.valueText);
    p.setPen(Qt::black);
    // The end time is drawn only once the alarm has disappeared.
    if (!a.endTime.empty)
        ListPaint::drawEventTime(p, x0 + o.endTime, y, x0 + o.rightEdge, a.endTime, m_formats);
    p.setPen(ListPaint::kFrameGrey);
    // The frame starts one pixel above the row, so neighbouring rows share a line.
    p.drawRect(QRect(x0, row.top() - 1, row.width() - 1, row.height()));
    // The selection mark is drawn last, over all cells.
    if (selected)
        ListPaint::drawSelection(p, row);
    p.restore();
}

// ---- Window --------------------------------------------------------------------------------------

TAlarmsForm::TAlarmsForm(ClientContext &ctx, TAlarmsFrame &frame, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_ctx(ctx), m_frame(frame),
      m_parameters(std::make_unique<WindowParameterFile>(QStringLiteral("alarmform.dat"), ctx.log, 12, 5, 11))
{
    setObjectName(QStringLiteral("TAlarmsForm"));
    buildControls();
    applyCaptions();
    refillChoices();
    // Initial size; each show applies the saved layout from alarmform.dat.
    resize(1140, 544);

    connect(&frame, &TAlarmsFrame::visibilityRequested, this, [this](bool visible) {
        if (!visible) {
            hide();
            return;
        }
        // showNormal also restores a minimised window; raise and activateWindow bring it to the
        // front.
        showNormal();
        raise();
        activateWindow();
    });
    connect(&frame, &TAlarmsFrame::closeRequested, this, [this] {
        // Only a visible window is closed, so closeEvent and its layout save run only then.
        if (isVisible())
            close();
    });
    connect(&frame, &TAlarmsFrame::choicesChanged, this, &TAlarmsForm::refillChoices);
    connect(&frame, &TAlarmsFrame::countsChanged, this, &TAlarmsForm::refreshCount);
    connect(&frame, &TAlarmsFrame::multipleSelectionRequested, this, &TAlarmsForm::openMultipleSelection);
    // The count label shows the number of filtered rows, so it also follows resets of those rows.
    connect(&frame.rows(), &QAbstractItemModel::modelReset, this, &TAlarmsForm::refreshCount);
}

TAlarmsForm::~TAlarmsForm() = default;

QString TAlarmsForm::text(int index) const
{
    return m_ctx.texts.text(index);
}

void TAlarmsForm::buildControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(3);

    // Server-side filter.
    auto *server = new QHBoxLayout;
    stationLabel = new QLabel(this);
    stationChoice = new QComboBox(this);
    stationChoice->setObjectName(QStringLiteral("stationChoice"));
    groupLabel = new QLabel(this);
    groupChoice = new QComboBox(this);
    groupChoice->setObjectName(QStringLiteral("groupChoice"));
    minpriChoice = new QComboBox(this);
    minpriChoice->setObjectName(QStringLiteral("minpriChoice"));
    minPriCheck = new QCheckBox(this);
    minPriCheck->setObjectName(QStringLiteral("minPriCheck"));
    minPriCheck->hide();   // the toggle button shows and changes it
    minPriButton = new QPushButton(this);
    minPriButton->setObjectName(QStringLiteral("minPriButton"));
    minPriButton->setCheckable(true);
    for (QWidget *w : std::initializer_list<QWidget *>{stationLabel, stationChoice, groupLabel, groupChoice, minPriButton,
                                                       minpriChoice})
        server->addWidget(w);
    stationChoice->setMinimumWidth(160);
    groupChoice->setMinimumWidth(140);
    server->addStretch(1);
    outer->addLayout(server);

    // Local filters above their columns.
    m_filterRow = new QWidget(this);
    filterCaption = new QLabel(m_filterRow);
    ComboBoxVoltageClass = new QComboBox(m_filterRow);
    ComboBoxVoltageClass->setObjectName(QStringLiteral("ComboBoxVoltageClass"));
    ComboBoxBay = new QComboBox(m_filterRow);
    ComboBoxBay->setObjectName(QStringLiteral("ComboBoxBay"));
    ComboBoxType = new QComboBox(m_filterRow);
    ComboBoxType->setObjectName(QStringLiteral("ComboBoxType"));
    ComboBoxUnit = new QComboBox(m_filterRow);
    ComboBoxUnit->setObjectName(QStringLiteral("ComboBoxUnit"));
    // One caption per local filter combo, placed above it by placeFilterRow.
    for (size_t i = 0; i < filterLabels.size(); ++i)
        filterLabels[i] = new QLabel(m_filterRow);
    // Two lines: the captions on top, the combos below.
    m_filterRow->setFixedHeight(2 * (QFontMetrics(font()).height() + 10));
    outer->addWidget(m_filterRow);

    columns = new AlarmColumnHeader(this);
    outer->addWidget(columns);

    alarmListBox1 = new QListView(this);
    alarmListBox1->setObjectName(QStringLiteral("alarmListBox1"));
    // Every row has the delegate's single height.
    alarmListBox1->setUniformItemSizes(true);
    alarmListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    alarmListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    alarmListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_delegate = new AlarmRowDelegate(m_ctx.timeFormats, alarmListBox1);
    m_delegate->setFontSize(m_ctx.config.FontSize);
    alarmListBox1->setItemDelegate(m_delegate);
    // The view shows the filtered rows, not the list: while a local filter is on, row numbers
    // differ from list positions.
    alarmListBox1->setModel(&m_frame.rows());
    outer->addWidget(alarmListBox1, 1);

    auto *bottom = new QHBoxLayout;
    delButton1 = new QPushButton(this);
    delButton1->setObjectName(QStringLiteral("delButton1"));
    delButton2 = new QPushButton(this);
    delButton2->setObjectName(QStringLiteral("delButton2"));
    autoDelCheckBox = new QCheckBox(this);
    autoDelCheckBox->setObjectName(QStringLiteral("autoDelCheckBox"));
    // Starts with the frame's setting; clicks go back through setAutoDelete.
    autoDelCheckBox->setChecked(m_frame.autoDelete());
    objHistoryButton = new QPushButton(this);
    objHistoryButton->setObjectName(QStringLiteral("objHistoryButton"));
    printButton = new QPushButton(this);
    printButton->setObjectName(QStringLiteral("printButton"));
    amountLabel2 = new QLabel(this);
    amountLabel2->setObjectName(QStringLiteral("amountLabel2"));
    amountLabel = new QLabel(QStringLiteral("0"), this);
    amountLabel->setObjectName(QStringLiteral("amountLabel"));
    for (QWidget *w : std::initializer_list<QWidget *>{delButton1, delButton2, autoDelCheckBox})
        bottom->addWidget(w);
    bottom->addStretch(1);
    for (QWidget *w : std::initializer_list<QWidget *>{amountLabel2, amountLabel, objHistoryButton, printButton})
        bottom->addWidget(w);
    outer->addLayout(bottom);

    // Server filter: every change subscribes.
    const auto serverChoice = [this](QComboBox *box, ChoiceList TAlarmsFrame::*list) {
        connect(box, &QComboBox::currentIndexChanged, this, [this, list](int index) {
            // m_filling is set while refillChoices rewrites the combos, so those changes send no
            // subscription; index -1 comes from an emptied combo.
            if (m_filling || index < 0)
                return;
            (m_frame.*list).selected = index;
            // serverFilterChanged reads the selected entries, so the index is stored in the
            // frame's list just before.
            m_frame.serverFilterChanged();
        });
    };
    serverChoice(stationChoice, &TAlarmsFrame::stationChoice);
    serverChoice(groupChoice, &TAlarmsFrame::groupChoice);
    serverChoice(minpriChoice, &TAlarmsFrame::priorityChoice);
    // The visible toggle button only drives the hidden check box, whose handler is the one that
    // calls the frame.
    connect(minPriButton, &QPushButton::toggled, this, [this](bool on) {
        if (!m_filling)
            minPriCheck->setChecked(on);
    });
    connect(minPriCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_filling)
            m_frame.setExactPriority(on);
        // The caption follows the state even during a refill: "= " for an exact priority, ">= "
        // otherwise.
        minPriButton->setText((on ? QStringLiteral("= ") : QStringLiteral(">= ")) + text(90));
    });

    for (AlarmChoice which : {AlarmChoice::VoltageClass, AlarmChoice::Bay, AlarmChoice::Type, AlarmChoice::Unit}) {
        // activated fires only on operator picks, so refills never call filterChanged, and picking
        // the entry already shown fires again.
        connect(comboFor(which), &QComboBox::activated, this, [this, which](int index) {
            m_frame.filterChanged(which, index);
        });
    }
    connect(delButton1, &QPushButton::clicked, this, &TAlarmsForm::deleteSelected);
    connect(delButton2, &QPushButton::clicked, this, &TAlarmsForm::deleteAllNormal);
    connect(autoDelCheckBox, &QCheckBox::clicked, this, [this](bool on) { m_frame.setAutoDelete(on); });
    connect(objHistoryButton, &QPushButton::clicked, this, [this] {
        // Without a selected row nothing happens.
        if (const TAlarm *a = selectedAlarm())
            m_frame.showObjectHistory(*a);
    });
    connect(alarmListBox1, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        if (const TAlarm *a = AlarmListModel::recordOf(index))
            m_frame.showOnSchema(*a);
    });
    connect(printButton, &QPushButton::clicked, this, [this] {
        // The print dialog is created and connected once, on the first click; 0 prints, 1 saves a
        // file, 2 saves a spreadsheet.
        if (!m_printDialog) {
            m_printDialog = new TDefaultPrintDlg(this);
            m_printDialog->setTextLookup([this](int i) { return text(i); });
            connect(m_printDialog, &TDefaultPrintDlg::printClicked, this, [this] { printOrExport(0); });
            connect(m_printDialog, &TDefaultPrintDlg::saveToFileClicked, this, [this] { printOrExport(1); });
            connect(m_printDialog, &TDefaultPrintDlg::saveToExcelClicked, this, [this] { printOrExport(2); });
        }
        m_printDialog->setWindowTitle(text(95));
        m_printDialog->infoLabel->setText(text(193));
        m_printDialog->show();
    });
    connect(columns, &AlarmColumnHeader::columnsChanged, this, &TAlarmsForm::relayoutColumns);
}

QComboBox *TAlarmsForm::comboFor(AlarmChoice which) const
{
    switch (which) {
    case AlarmChoice::VoltageClass:
        return ComboBoxVoltageClass;
    case AlarmChoice::Bay:
        return ComboBoxBay;
    case AlarmChoice::Type:
        return ComboBoxType;
    case AlarmChoice::Unit:
    default:
        // Any other value is treated as the unit choice.
        return ComboBoxUnit;
    }
}

void TAlarmsForm::applyCaptions()
{
    setWindowTitle(text(188));
    amountLabel2->setText(text(194));
    groupLabel->setText(text(14));
    minPriCheck->setText(text(90));
    // The button caption mirrors the hidden check box's current state.
    minPriButton->setText((minPriCheck->isChecked() ? QStringLiteral("= ") : QStringLiteral(">= ")) + text(90));
    objHistoryButton->setText(text(184));
    printButton->setText(text(96));
    stationLabel->setText(text(24));
    delButton1->setText(text(2));
    delButton2->setText(text(189));
    autoDelCheckBox->setText(text(192));
    // In header column order, from priority to the last column.
    columns->setTexts({text(90), text(190), text(24), text(202), text(201), text(9), text(15), text(191)});
    filterLabels[0]->setText(text(202));
    filterLabels[1]->setText(text(201));
    filterLabels[2]->setText(text(205));
    filterLabels[3]->setText(text(206));
    filterCaption->setText(text(204));
    // The filter row is placed from the header's columns, so it follows any caption change.
    placeFilterRow();
}

void TAlarmsForm::refillChoices()
{
    // Every combo and check box change until the flag is cleared comes from this refill, not from
    // the operator.
    m_filling = true;
    showChoices(stationChoice, m_frame.stationChoice);
    showChoices(groupChoice, m_frame.groupChoice);
    showChoices(minpriChoice, m_frame.priorityChoice);
    for (AlarmChoice which : {AlarmChoice::VoltageClass, AlarmChoice::Bay, AlarmChoice::Type, AlarmChoice::Unit})
        showChoices(comboFor(which), m_frame.choice(which));
    // Set while m_filling is on, so the check box handler only updates the button text.
    minPriCheck->setChecked(m_frame.exactPriority);
    minPriButton->setChecked(m_frame.exactPriority);
    minPriButton->setText((m_frame.exactPriority ? QStringLiteral("= ") : QStringLiteral(">= ")) + text(90));
    m_filling = false;
}

void TAlarmsForm::refreshCount()
{
    // Counts the rows after the local filter, not the whole list.
    amountLabel->setText(QString::number(m_frame.rows().rowCount()));
}

const TAlarm *TAlarmsForm::selectedAlarm() const
{
    const QModelIndex i = alarmListBox1->currentIndex();
    return i.isValid() ? AlarmListModel::recordOf(i) : nullptr;
}

void TAlarmsForm::selectRow(int row)
{
    // The row is a row of the filtered view, not a list position.
    alarmListBox1->setCurrentIndex(m_frame.rows().index(row, 0));
}

void TAlarmsForm::deleteSelected()
{
    // deleteIfNormal takes a list position, so the selected alarm is looked up in the list instead
    // of using the view row; an alarm that is no longer linked gives -1.
    if (const TAlarm *a = selectedAlarm())
        m_frame.deleteIfNormal(m_frame.alarms.positionOf(a));
}

void TAlarmsForm::deleteAllNormal()
{
    m_frame.deleteAllNormal();
    // Refreshed here because deleting normal alarms changes the number of filtered rows.
    refreshCount();
}

void TAlarmsForm::relayoutColumns()
{
    m_delegate->setOffsets(columns->offsets());
    placeFilterRow();
    // The delegate's offsets changed, so every visible row is painted again.
    alarmListBox1->viewport()->update();
}

void TAlarmsForm::placeFilterRow()
{
    // Nothing to place until both widgets exist.
    if (!columns || !m_filterRow)
        return;
    const int h = m_filterRow->height() / 2;
    // The type combo sits above the Name column and the unit combo above the Status column.
    const std::pair<QComboBox *, AlarmColumnHeader::Column> above[] = {{ComboBoxVoltageClass, AlarmColumnHeader::VoltClass},
                                                                       {ComboBoxBay, AlarmColumnHeader::Bay},
                                                                       {ComboBoxType, AlarmColumnHeader::Name},
                                                                       {ComboBoxUnit, AlarmColumnHeader::Status}};
    // The caption fills the lower half left of the voltage class column, at least 10 pixels wide.
    filterCaption->setGeometry(2, h, std::max(10, columns->headerLeft(AlarmColumnHeader::VoltClass) - 4), h - 2);
    for (size_t i = 0; i < 4; ++i) {
        const int left = columns->headerLeft(above[i].second);
        // Each combo is 4 pixels narrower than its column, but never narrower than 40.
        const int width = std::max(40, columns->headerWidth(above[i].second) - 4);
        filterLabels[i]->setGeometry(left, 0, width, h);
        above[i].first->setGeometry(left, h, width, h - 2);
    }
}

void TAlarmsForm::loadParameters()
{
    // Applies the saved window and column layout, then gives the new offsets to the delegate and
    // the filter row.
    applyListLayout(*this, *columns, m_parameters->load(), QSize(300, 200), m_ctx.log, m_parameters->fileName());
    relayoutColumns();
}

void TAlarmsForm::saveParameters()
{
    // A failed save is only logged; the window still closes.
    if (!m_parameters->save(listLayoutValues(*this, *columns)))
        m_ctx.log.log(0, QStringLiteral("EXCEPT #s03 alarmform.dat could not be written"));
}

void TAlarmsForm::showEvent(QShowEvent *event)
{
    // Every show starts with each local choice back to All and Multiple... while the filter lists
    // stay, and reloads the layout from the file.
    m_frame.resetLocalChoices();
    loadParameters();
    refillChoices();
    refreshCount();
    QWidget::showEvent(event);
    // Columns are placed again once the window is shown at its final size.
    relayoutColumns();
}

void TAlarmsForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only hides caused by the program (hide, close) reset the server filter; spontaneous ones,
    // such as minimising through the window system, do not.
    if (!event->spontaneous())
        m_frame.windowHidden();
}

void TAlarmsForm::closeEvent(QCloseEvent *event)
{
    // Saved on every close; a plain hide does not save.
    saveParameters();
    QWidget::closeEvent(event);
}

void TAlarmsForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int entryHeight = std::max(1, QFontMetrics(font()).height() + 4);
    // The combos list up to half the window height in entries, but only when that is more than 10:
    // 544 pixels with entries of 20 give 13. The priority combo keeps its default.
    const int entries = (height() / 2) / entryHeight;
    if (entries > 10)
        for (QComboBox *box : {stationChoice, groupChoice, ComboBoxVoltageClass, ComboBoxBay, ComboBoxType, ComboBoxUnit})
            box->setMaxVisibleItems(entries);
    relayoutColumns();
}

void TAlarmsForm::openMultipleSelection(AlarmChoice which)
{
    TFormMultipleFilterSelection dialog([this](int i) { return text(i); }, this);
    QStringList chosen;
    // The dialog gets every choice text and the texts the filter holds; accepting replaces the
    // filter's texts, while cancelling re-reads the choices, since the combo still shows
    // Multiple....
    if (dialog.choose(m_frame.choice(which).texts, m_frame.filterTexts(which), &chosen))
        m_frame.setMultipleSelection(which, chosen);
    else
        refillChoices();
}

void TAlarmsForm::printOrExport(int what)
{
    if (what == 0) {
        QPrinter printer;
        // A cancelled printer dialog prints nothing.
        if (!askPrinter(printer, this))
            return;
        const AlarmColumnOffsets o = columns->offsets();
        int xTime = 0, xStation = 0, xValue = 0, xEnd = 0;
        ListPrintout out(printer, m_ctx.config.FontPrintSize, [&](ListPrintout &p, int y) {
            // Screen offsets are scaled to the page width less 100, plus a margin of 50: a page
            // 4900 wide with columns ending at 800 gives scale 6, so a column at 30 prints at 230.
            // The positions reach the row loop through the captured variables.
            const double scale = double(p.pageWidth() - 100) / std::max(1, o.rightEdge);
            xTime = int(std::lround(scale * o.time)) + 50;
            xStation = int(std::lround(scale * o.station)) + 50;
            xValue = int(std::lround(scale * o.value)) + 50;
            xEnd = int(std::lround(scale * o.endTime)) + 50;
            p.textOut(ListPrintout::kLeft, y, text(90));
            p.textOut(xTime, y, text(136));
            p.textOut(xStation, y, text(24) + QStringLiteral(" / ") + text(9));
            p.textOut(xValue, y, text(15));
            p.textOut(xEnd, y, text(63));
        });
        if (!out.begin())
            return;
        // Print mode 0 prints two lines per alarm, one otherwise.
        const bool twoLines = m_ctx.config.EventPrintMode == 0;
        const int line = out.lineHeight();
        const int rowHeight = twoLines ? 2 * line + 2 : line + 2;
        const TimeFormats &formats = m_ctx.timeFormats;
        const auto printTime = [&](int x, int y, const vantatime &t) {
            if (t.empty)
                return;
            out.textOut(x, y, t.dateText(formats));
            // The time follows the date after the width of a sample text, one character wider (the
            // trailing *) for precise times.
            const int shift = out.textWidth(t.imprecise ? QStringLiteral("00:00:00  ") : QStringLiteral("00:00:00  *"));
            out.textOut(x + shift, y, t.timeText(formats, !t.imprecise, true));
        };
        // Every alarm of the list is printed, in list order; the view's local filter is not
        // applied.
        m_frame.alarms.forEach([&](const TAlarm *a) {
            const int y = out.placeRow(rowHeight);
            out.painter().setPen(Qt::black);
            out.textOut(ListPrintout::kLeft, y, priorityMark(a->priority));
            out.painter().setPen(AlarmRowDelegate::textColour(*a));
            printTime(xTime, y, a->startTime);
            out.textOutClipped(xStation, y, xValue - xStation, a->station);
            // With two lines the name goes under the station; with one, into the right half of the
            // station column.
            if (twoLines)
                out.textOut(xStation, y + rowHeight / 2, a->name);
            else
                out.textOutClipped(xStation + (xValue - xStation) / 2, y, (xValue - xStation) / 2, a->name);
            out.textOutClipped(xValue, y, xEnd - xValue, a->valueText);
            printTime(xEnd, y, a->endTime);
        });
        out.end();
        return;
    }
    ExportRequest request;
    // Choice 2 exports as a spreadsheet, 1 as a plain file.
    request.spreadsheet = what == 2;
    request.temp = ExportTemp::EventsAlarms;
    request.programFolder = QCoreApplication::applicationDirPath();
    // The frame writes the header and the lines; this window only supplies the request.
    exportList(this, request, [this](ExportWriter &w, ExportForm form) { m_frame.writeExport(w, form); });
}
