#pragma once

#include <QObject>

#include <memory>

class ClientContext;
class EventRowDelegate;
class QuickEventModel;
class TForm1;
class TServerEventForm;

// The event windows of the program and their place on the main window: the three
// event windows, the Events / History / Acknowledge buttons, the quick strip
// (ListBox1) with its update timer, the event button's caption and flashing, and
// double-clicking a strip row (the station's schema).
class EventWindows : public QObject
{
    Q_OBJECT
public:
    EventWindows(ClientContext &ctx, TForm1 &mainForm, QObject *parent = nullptr);
    ~EventWindows() override;

    TServerEventForm *eventForm() const { return m_current.get(); }
    TServerEventForm *historyForm() const { return m_history.get(); }
    TServerEventForm *objectForm() const { return m_object.get(); }
    QuickEventModel *quickModel() const { return m_quickModel; }

    // QuickEventUpdateTimer's work: rows follow the quick list, row 0 selected.
    void updateQuickStrip();
    // EventCaptionUpdateTimer's work.
    void refreshCaptions();
    void applyCaptions();

private:
    void setEventButtonColour(const QColor &colour);

    ClientContext &m_ctx;
    TForm1 &m_main;
    std::unique_ptr<TServerEventForm> m_current, m_history, m_object;
    QuickEventModel *m_quickModel = nullptr;
    EventRowDelegate *m_stripDelegate = nullptr;
    bool m_flashRed = false;
};
