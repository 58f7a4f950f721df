#pragma once

#include <QObject>

#include <memory>

class ClientContext;
class TAlarmsForm;
class TForm1;

// The alarm window and its place on the main window: the Alarms button shows the
// window and carries the counts; closing the main window closes the window and
// unloads the alarm list.
class AlarmWindows : public QObject
{
    Q_OBJECT
public:
    AlarmWindows(ClientContext &ctx, TForm1 &mainForm, QObject *parent = nullptr);
    ~AlarmWindows() override;

    TAlarmsForm *form() const { return m_form.get(); }
    void refreshButton();

private:
    ClientContext &m_ctx;
    TForm1 &m_main;
    std::unique_ptr<TAlarmsForm> m_form;
};
