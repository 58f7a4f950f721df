/*
 * Ties the alarm frame to the main window: the Alarms button opens the alarm window and shows
 * buttonCaption, renewed on every count change and on the first show; closing closes the alarm
 * window and unloading empties the list.
 */
#include "alarms/ui/AlarmWindows.h"

#include "alarms/ui/TAlarmsFormUnit.h"
#include "app/ClientContext.h"
#include "app/ui/mainform.h"

#include <QPushButton>

AlarmWindows::AlarmWindows(ClientContext &ctx, TForm1 &mainForm, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_main(mainForm), m_form(std::make_unique<TAlarmsForm>(ctx, ctx.alarms))
{
    TAlarmsFrame &frame = ctx.alarms;
    connect(&mainForm, &TForm1::alarmWindowRequested, this, [&frame] { frame.showAlarms(true); });
    connect(&frame, &TAlarmsFrame::countsChanged, this, &AlarmWindows::refreshButton);
    connect(&mainForm, &TForm1::shown, this, [this](bool first) {
        if (!first)
            return;
        m_form->applyCaptions();
        refreshButton();
    });
    connect(&mainForm, &TForm1::closing, this, [&frame] { frame.closeWindow(); });
    connect(&mainForm, &TForm1::unloading, this, [&frame] { frame.clearAlarms(); });
    // Sets the caption once at construction, before any count change.
    refreshButton();
}

AlarmWindows::~AlarmWindows() = default;

void AlarmWindows::refreshButton()
{
    m_main.alarmButton->setText(m_ctx.alarms.buttonCaption());
}
