/*
 * Ties the event unit's three frames to the main window. The constructor creates one
 * TServerEventForm per frame and puts the quick strip on ListBox1 with a strip-style delegate
 * whose offsets follow the current-events form's column header. It then routes main-window
 * buttons, timers and unit signals to the forms, the strip, the captions and the event button's
 * flashing. quickListChanged and captionRefreshRequested restart their timers and act at once only
 * when asked to be immediate; otherwise the work waits for the timer's timeout. The destructor
 * detaches the quick model from ListBox1.
 */
#include "events/ui/EventWindows.h"

#include "app/ClientContext.h"
#include "app/ui/mainform.h"
#include "events/EventModels.h"
#include "events/ui/EventRowDelegate.h"
#include "events/ui/ListColumns.h"
#include "events/ui/ServerEventFormUnit.h"

#include <QListView>
#include <QPushButton>
#include <QTimer>

EventWindows::EventWindows(ClientContext &ctx, TForm1 &mainForm, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_main(mainForm)
{
    ServerEventUnit &unit = ctx.events;
    m_current = std::make_unique<TServerEventForm>(ctx, unit, unit.current);
    m_history = std::make_unique<TServerEventForm>(ctx, unit, unit.history);
    m_object = std::make_unique<TServerEventForm>(ctx, unit, unit.object);

    // The quick strip: the ten newest current events at the event window's columns.
    m_quickModel = new QuickEventModel(unit.quickEventList, this);
    // The delegate is parented to ListBox1, so it is destroyed with the view.
    m_stripDelegate = new EventRowDelegate(ctx.timeFormats, EventRowDelegate::Style::Strip, mainForm.ListBox1);
    m_stripDelegate->setFontSize(ctx.config.FontSize);
    // The strip uses the current-events form's column offsets, and the connection below keeps them
    // in step whenever a boundary is dragged there.
    m_stripDelegate->setOffsets(m_current->columns->offsets());
    mainForm.ListBox1->setItemDelegate(m_stripDelegate);
    mainForm.ListBox1->setModel(m_quickModel);
    connect(m_current->columns, &ListColumnHeader::columnsChanged, this, [this] {
        m_stripDelegate->setOffsets(m_current->columns->offsets());
        m_main.ListBox1->viewport()->update();
    });

    // unit is captured by reference; it refers to ctx.events, which must outlive this object.
    connect(&mainForm, &TForm1::eventWindowRequested, this, [&unit] { unit.current.showCurrent(true); });
    connect(&mainForm, &TForm1::historyWindowRequested, this, [&unit] { unit.history.showHistory(true); });
    connect(&mainForm, &TForm1::acknowledgeRequested, this, [this, &unit] {
        // Acknowledges the strip's current row; nothing happens when no row is current.
        const QModelIndex i = m_main.ListBox1->currentIndex();
        if (i.isValid())
            unit.acknowledgeQuick(i.row());
    });
    connect(mainForm.ListBox1, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        // Double-clicking opens the schema of the row's station; rows without a station, or with
        // no record, are ignored.
        if (const Event *e = m_quickModel->recordAtRow(index.row()); e && !e->station.isEmpty())
            m_ctx.schema.schemas.loadSchemaByName(e->station, true);
    });

    connect(mainForm.QuickEventUpdateTimer, &QTimer::timeout, this, &EventWindows::updateQuickStrip);
    connect(&unit, &ServerEventUnit::quickListChanged, this, [this](bool immediate) {
        // Restarting the timer pushes its timeout back, so a run of non-immediate changes is
        // handled once it elapses.
        m_main.QuickEventUpdateTimer->start();
        if (immediate)
            updateQuickStrip();
    });
    connect(&unit, &ServerEventUnit::quickListCleared, this, &EventWindows::updateQuickStrip);

    connect(mainForm.EventCaptionUpdateTimer, &QTimer::timeout, this, &EventWindows::refreshCaptions);
    connect(&unit, &ServerEventUnit::captionRefreshRequested, this, [this](bool immediate) {
        m_main.EventCaptionUpdateTimer->start();
        if (immediate)
            refreshCaptions();
    });

    connect(mainForm.eventButtonFlasher, &QTimer::timeout, this, [this] {
        // Each timeout flips the button text between red and black; m_flashRed holds the current
        // phase.
        m_flashRed = !m_flashRed;
        setEventButtonColour(m_flashRed ? QColor(Qt::red) : QColor(Qt::black));
    });
    connect(&unit, &ServerEventUnit::currentEventArrived, this, [this] {
        // Starting only when inactive keeps repeated arrivals from resetting the flashing rhythm.
        if (!m_main.eventButtonFlasher->isActive())
            m_main.eventButtonFlasher->start();
    });
    connect(&unit, &ServerEventUnit::flashingStopped, this, [this] {
        // Resetting the phase makes the next flashing start with red and leaves the button black
        // meanwhile.
        m_main.eventButtonFlasher->stop();
        m_flashRed = false;
        setEventButtonColour(Qt::black);
    });
    connect(&mainForm, &TForm1::shown, this, [this](bool first) {
        // Captions are applied only on the main window's first show.
        if (first)
            applyCaptions();
    });
    connect(&mainForm, &TForm1::closing, this, [this] {
        // Closing the main window closes each visible event window, so each runs its closeEvent.
        for (TServerEventForm *f : {m_current.get(), m_history.get(), m_object.get()})
            if (f->isVisible())
                f->close();
    });
}

EventWindows::~EventWindows()
{
    // The quick model is a child of this object and is deleted after this body; detaching it first
    // leaves the view without a pointer to it.
    m_main.ListBox1->setModel(nullptr);
}

void EventWindows::setEventButtonColour(const QColor &colour)
{
    // Changes only the ButtonText role of a copy of the button's palette and sets the copy back.
    QPalette pal = m_main.eventButton->palette();
    pal.setColor(QPalette::ButtonText, colour);
    m_main.eventButton->setPalette(pal);
}

void EventWindows::updateQuickStrip()
{
    // The model follows the quick list first; the repaint then shows the new rows.
    m_quickModel->sync();
    m_main.ListBox1->viewport()->update();
    // Row 0 becomes current whenever the strip has rows.
    if (m_quickModel->rowCount() > 0)
        m_main.ListBox1->setCurrentIndex(m_quickModel->index(0));
}

void EventWindows::refreshCaptions()
{
    ServerEventUnit &unit = m_ctx.events;
    // The main window's event count is the number of current events.
    m_main.setEventCount(unit.current.events().count());
    unit.current.showCount(-1);
    // History and object frames are both handled as history frames; only paused frames get their
    // buffer button text refreshed, on their own form.
    for (ServerHistoryFrame *h : {&unit.history, static_cast<ServerHistoryFrame *>(&unit.object)}) {
        if (h->events().paused) {
            TServerEventForm *form = h == &unit.history ? m_history.get() : m_object.get();
            form->bufferButton->setText(h->bufferButtonText());
        }
    }
}

void EventWindows::applyCaptions()
{
    // Every one of the three forms re-reads its texts.
    for (TServerEventForm *f : {m_current.get(), m_history.get(), m_object.get()})
        f->applyCaptions();
}
