/*
 * Builds and drives the window of one analog signal. build() creates the controls and wires each
 * button to a request on the analog port, the signal tables or object history, or to the local
 * boundary and output panels. open() refills the window from the signal on every showing and, with
 * an output and the control right, requests the output's lock. apply() sends a set value under
 * that lock; a single-shot timer then waits for refreshOutputPanel(true) or reports a time-out.
 * closeEvent and release both stop the wait and give the lock back; release also detaches the
 * window and schedules its deletion.
 */
#include "signals/ui/TASignalDialogForm.h"

#include "link/Dispatcher.h"
#include "link/SessionState.h"
#include "signals/AOutputUnit.h"
#include "signals/GroupUnit.h"
#include "signals/SignalDialogModel.h"
#include "signals/SignalText.h"
#include "signals/SignalTextIndex.h"
#include "signals/TASignalUnit.h"
#include "signals/ui/SignalDialogLook.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

using namespace SignalTextIndex;
using namespace SignalDialogLook;

TTASignalDialog::TTASignalDialog(SignalWiring &wiring, TASignal &signal, TextSource texts,
                                 std::function<void(QWidget *)> place, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_wiring(wiring), m_signal(&signal), m_texts(std::move(texts)), m_place(std::move(place)),
      m_signalIndex(signal.index)
{
    setModal(false);
    // build() must come first: applyCaptions() writes into the widgets it creates.
    build();
    applyCaptions();
    invalidNumber = [this](const QString &error) { QMessageBox::critical(this, QStringLiteral("Invalid number"), error); };
    // Single-shot, so a missing result is reported once per set value; the 30 s default can be
    // changed with setResultTimeoutMs.
    m_resultTimer.setSingleShot(true);
    m_resultTimer.setInterval(30000);
    connect(&m_resultTimer, &QTimer::timeout, this, [this] { resultTimedOut(); });
}

TTASignalDialog::~TTASignalDialog()
{
    // A released window has said goodbye already; its deferred deletion may come after
    // the signal lists are gone.
    if (!m_released && m_wiring.outputs)
        m_wiring.outputs->forgetDialog(this);
}

QString TTASignalDialog::text(int index) const
{
    return m_texts ? m_texts(index) : QString();
}

bool TTASignalDialog::controlRight() const
{
    return m_wiring.settings && m_wiring.settings->controlAllowed;
}

AOutput *TTASignalDialog::output() const
{
    // Null once the window was released (m_signal cleared) or when no output list is wired;
    // otherwise whatever the list gives for the signal's output index, which every caller still
    // null-checks.
    return m_signal && m_wiring.outputs ? m_wiring.outputs->at(m_signal->outputIndex) : nullptr;
}

void TTASignalDialog::guarded(const char *tag, const std::function<void()> &action)
{
    // Only std::exception is caught; its message goes to the log at level 0 behind the tag, and
    // the click handler returns normally.
    try {
        action();
    } catch (const std::exception &e) {
        m_wiring.logLine(0, QLatin1String(tag) + QString::fromUtf8(e.what()));
    }
}

void TTASignalDialog::build()
{
    auto *outer = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    outer->addLayout(left);
    lbStation = new QLabel(this);
    analogInfo = new QLabel(this);
    QFont bold = analogInfo->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    analogInfo->setFont(bold);
    left->addWidget(lbStation);
    left->addWidget(analogInfo);
    button1 = new QPushButton(this);
    mesButton = new QPushButton(this);
    infoButton = new QPushButton(this);
    reqButton = new QPushButton(this);
    logEvButton = new QPushButton(this);
    objHistoryButton = new QPushButton(this);
    alarmBoundaryConfButton = new QPushButton(this);
    pseudoToggleButton = new QPushButton(this);
    forbidButton = new QPushButton(this);
    forbidButton->hide();
    for (QPushButton *b : {button1, mesButton, infoButton, reqButton, logEvButton, objHistoryButton,
                           alarmBoundaryConfButton, pseudoToggleButton})
        left->addWidget(b);
    left->addStretch(1);

    // Output panel.
    Panel1 = new QFrame(this);
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto *out = new QGridLayout(Panel1);
    typeText = new QLabel(Panel1);
    LastFigLabel = new QLabel(Panel1);
    LastFig = new QLineEdit(Panel1);
    LastFig->setReadOnly(true);
    NewFigLabel = new QLabel(Panel1);
    NewFig = new QLineEdit(Panel1);
    attrLabel = new QLabel(Panel1);
    attrText = new QLabel(Panel1);
    CheckUseFormula = new QCheckBox(Panel1);
    btnApply = new QPushButton(Panel1);
    btnCancel = new QPushButton(Panel1);
    out->addWidget(typeText, 0, 0, 1, 2);
    out->addWidget(LastFigLabel, 1, 0);
    out->addWidget(LastFig, 1, 1);
    out->addWidget(NewFigLabel, 2, 0);
    out->addWidget(NewFig, 2, 1);
    out->addWidget(attrLabel, 3, 0);
    out->addWidget(attrText, 3, 1);
    out->addWidget(CheckUseFormula, 4, 0, 1, 2);
    out->addWidget(btnApply, 5, 0);
    out->addWidget(btnCancel, 5, 1);
    out->setRowStretch(6, 1);
    outer->addWidget(Panel1);
    Panel1->hide();

    // Boundary panel.
    Panel2 = new QFrame(this);
    Panel2->setFrameShape(QFrame::NoFrame);
    auto *bounds = new QGridLayout(Panel2);
    // The edits are created in screen order from top to bottom: crit. max, alarm max, dead band,
    // alarm min, crit. min. The LabeledEdit numbers do not follow that order, so applyCaptions and
    // applyBoundaries each use their own index order.
    QLineEdit **edits[5] = {&LabeledEdit4, &LabeledEdit2, &LabeledEdit1, &LabeledEdit3, &LabeledEdit5};
    for (int i = 0; i < 5; ++i) {
        m_boundaryLabels[i] = new QLabel(Panel2);
        *edits[i] = new QLineEdit(Panel2);
        (*edits[i])->installEventFilter(this);
        // Each label sits in an even row with its edit in the odd row below, both spanning two
        // columns; row 10 holds the OK and C buttons.
        bounds->addWidget(m_boundaryLabels[i], i * 2, 0, 1, 2);
        bounds->addWidget(*edits[i], i * 2 + 1, 0, 1, 2);
    }
    Button4 = new QPushButton(Panel2);
    Button3 = new QPushButton(Panel2);
    bounds->addWidget(Button4, 10, 0);
    bounds->addWidget(Button3, 10, 1);
    outer->addWidget(Panel2);
    Panel2->hide();

    // The field request closes the window straight after sending.
    connect(reqButton, &QPushButton::clicked, this, [this] {
        if (m_signal && m_wiring.analog)
            m_wiring.analog->sendFieldRequest(*m_signal);
        close();
    });
    connect(infoButton, &QPushButton::clicked, this, [this] {
        // Marks that an information reply is awaited by this window, read through
        // informationRequested(); the pseudo toggle clears the mark again.
        m_informationRequested = true;
        if (m_signal && m_wiring.analog)
            m_wiring.analog->sendInfoRequest(*m_signal);
    });
    connect(pseudoToggleButton, &QPushButton::clicked, this, [this] {
        m_informationRequested = false;
        // The control right is checked again at click time, not only through the button's enabled
        // state.
        if (m_signal && m_wiring.analog && controlRight())
            m_wiring.analog->sendPseudoToggle(*m_signal);
    });
    connect(logEvButton, &QPushButton::clicked, this, [this] {
        if (m_signal && m_wiring.analog && controlRight())
            m_wiring.analog->sendMeasurementToggle(*m_signal);
    });
    connect(button1, &QPushButton::clicked, this, [this] {
        if (!m_signal)
            return;
        if (m_wiring.signalTables)
            m_wiring.signalTables->showSignalChart(*m_signal);
        if (m_wiring.analog)
            m_wiring.analog->sendMeasurementRequest(*m_signal, true);
    });
    connect(mesButton, &QPushButton::clicked, this, [this] {
        if (!m_signal)
            return;
        // Servers with a version number above 5280000 get the signal table and no request; older
        // ones get the chart and a measurement request with false, where button1 sends true.
        if (m_wiring.version && m_wiring.version->serverVersionNumber > 5280000) {
            if (m_wiring.signalTables)
                m_wiring.signalTables->showSignalTable(*m_signal);
            return;
        }
        if (m_wiring.signalTables)
            m_wiring.signalTables->showSignalChart(*m_signal);
        if (m_wiring.analog)
            m_wiring.analog->sendMeasurementRequest(*m_signal, false);
    });
    connect(objHistoryButton, &QPushButton::clicked, this, [this] {
        if (m_signal && m_wiring.objectHistory)
            m_wiring.objectHistory->showObjectHistory(m_signal->id.number, m_signal->id.name);
    });
    connect(alarmBoundaryConfButton, &QPushButton::clicked, this, [this] { showBoundaries(); });
    // Both run inside guarded, so an exception while applying boundaries or a set value is logged
    // with its tag and does not leave the slot.
    connect(Button4, &QPushButton::clicked, this, [this] { guarded("EXCEPT #_032_1 ", [this] { applyBoundaries(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { hideBoundaries(); });
    connect(btnApply, &QPushButton::clicked, this, [this] { guarded("EXCEPT #_007x ", [this] { apply(); }); });
    // Cancel gives the output's lock back, then close() runs closeEvent.
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        if (AOutput *o = output(); o && m_wiring.outputs)
            m_wiring.outputs->releaseLock(*o);
        close();
    });
}

void TTASignalDialog::applyCaptions()
{
    button1->setText(text(TextFromMemory));
    mesButton->setText(text(TextMeasurements));
    infoButton->setText(text(TextInfo));
    reqButton->setText(text(TextSendQuery));
    objHistoryButton->setText(text(TextObjectHistory));
    alarmBoundaryConfButton->setText(text(TextAdjustBoundaries));
    forbidButton->setText(text(TextForbidControl));
    NewFigLabel->setText(text(TextNewValue));
    LastFigLabel->setText(text(TextCurrentValue));
    attrLabel->setText(text(TextResult) + u':');
    CheckUseFormula->setText(text(TextUseFormula));
    btnApply->setText(text(TextAccomplish));
    btnCancel->setText(text(TextC));
    // Label texts in the order the boundary edits were created, top to bottom.
    const int labels[5] = {TextCritMax, TextAlarmMax, TextDeadband, TextAlarmMin, TextCritMin};
    for (int i = 0; i < 5; ++i)
        m_boundaryLabels[i]->setText(text(labels[i]));
    Button4->setText(text(TextOk));
    Button3->setText(text(TextC));
}

void TTASignalDialog::open()
{
    if (!m_signal)
        return;
    TASignal &s = *m_signal;
    m_signalIndex = s.index;
    const QString station = m_wiring.stations ? m_wiring.stations->nameOf(s.id.stationId) : QString();
    lbStation->setText(station + QStringLiteral(" | ") + s.voltageClass + QStringLiteral(" | ") + s.bay);
    QString name = s.id.name;
    if (s.calculated)
        name += QStringLiteral(" (") + text(TextCalculated) + u')';
    analogInfo->setText(name);
    // Any non-zero value counts as allowed and picks the forbid-measurement caption.
    setMeasurementAllowed(s.measurementAllowed != 0);
    if (m_wiring.analog)
        m_wiring.analog->refresh(s, false);

    AOutput *o = output();
    // The output panel and pseudo toggle appear only with both an output and the control right;
    // the panel is filled with the current value, without a result, before the lock is requested.
    const bool withOutput = o && controlRight();
    if (withOutput) {
        Panel1->show();
        pseudoToggleButton->show();
        pseudoToggleButton->setEnabled(true);
        refreshOutputPanel(false);
        if (m_wiring.outputs)
            m_wiring.outputs->requestLock(*o);
    } else {
        Panel1->hide();
        pseudoToggleButton->hide();
        pseudoToggleButton->setEnabled(false);
    }
    // Every open starts with the boundary panel closed; its edits are seen only after the boundary
    // button, which refills them from the signal.
    hideBoundaries();

    // On showing: caption, texts and the buttons that need the control right.
    setWindowTitle(analogInfo->text());
    applyCaptions();
    const bool right = controlRight();
    logEvButton->setEnabled(right);
    // The field request needs both the control right and the signal's FieldRequestable status bit.
    reqButton->setEnabled(right && (s.status & TASignal::FieldRequestable));
    pseudoToggleButton->setEnabled(right && withOutput);
    adjustSize();
    // Placed only while not yet shown, so a window already open keeps the place the operator moved
    // it to.
    if (!QDialog::isVisible() && m_place)
        m_place(this);
    show();
    raise();
    activateWindow();
}

void TTASignalDialog::setMeasurementAllowed(bool allowed)
{
    // The caption names the opposite action: an allowed measurement offers forbidding it.
    logEvButton->setText(text(allowed ? TextForbidMeasurement : TextAllowMeasurement));
}

void TTASignalDialog::refreshOutputPanel(bool showResult)
{
    AOutput *o = output();
    if (!o || !m_signal)
        return;
    // The output records this window as its dialog on every refresh.
    o->dialog = this;
    const TASignal &s = *m_signal;
    const QString last = SignalText::fixed(o->lastValue, s.digits);
    LastFig->setText(last);
    const bool failed = o->flags & (AOutput::CommunicationError | AOutput::ControlForbidden);
    // After a failed result (communication error or control forbidden) the new-value edit shows
    // the rejected value for correction; otherwise, and on every plain refresh, it shows the
    // current value.
    NewFig->setText(showResult && failed ? SignalText::fixed(o->newValue, s.digits) : last);
    attrText->show();
    // A result ends the wait, so the timer stops before btnApply is evaluated below; a plain
    // refresh passes flags 0, which shows "-".
    if (showResult)
        m_resultTimer.stop();
    SignalDialogLook::showResult(attrText, showResult ? o->flags : 0, m_texts);
    // pseudoMode 0 and 1 get a bracketed caption; any other value gets none.
    typeText->setText(s.pseudoMode == 0   ? u'(' + text(TextPseudoSignal) + u')'
                      : s.pseudoMode == 1 ? u'(' + text(TextTempPseudo) + u')'
                                          : QString());
    CheckUseFormula->setVisible(s.calculated);
    CheckUseFormula->setEnabled(s.calculated);
    if (s.calculated)
        CheckUseFormula->setChecked(o->useFormula);
    const bool right = controlRight();
    forbidButton->setEnabled(right);
    pseudoToggleButton->setEnabled(right);
    logEvButton->setEnabled(right);
    // Shown only for modes 1 and 2; mode 1 offers the switch to normal, mode 2 the switch to
    // pseudo.
    pseudoToggleButton->setVisible(s.pseudoMode == 1 || s.pseudoMode == 2);
    pseudoToggleButton->setText(text(s.pseudoMode == 1 ? TextToggleNormal : TextTogglePseudo));
    // A value can go out only under the lock.
    btnApply->setEnabled(right && o->lockState == AOutput::Locked && !m_resultTimer.isActive());
}

void TTASignalDialog::setOutputPanelVisible(bool visible)
{
    Panel1->setVisible(visible);
    adjustSize();
}

void TTASignalDialog::showBoundaries()
{
    if (!m_signal)
        return;
    const TASignal &s = *m_signal;
    // The dead band always shows five decimals; the limits use the signal's digits.
    LabeledEdit1->setText(SignalText::fixed(s.deadband, 5));
    LabeledEdit2->setText(SignalText::fixed(s.alarmMax, s.digits));
    LabeledEdit3->setText(SignalText::fixed(s.alarmMin, s.digits));
    LabeledEdit4->setText(SignalText::fixed(s.criticalMax, s.digits));
    LabeledEdit5->setText(SignalText::fixed(s.criticalMin, s.digits));
    Panel2->show();
    Panel2->raise();
    adjustSize();
}

void TTASignalDialog::hideBoundaries()
{
    Panel2->hide();
    adjustSize();
}

void TTASignalDialog::applyBoundaries()
{
    if (!m_signal)
        return;
    // All five are read before anything is stored.
    float v[5] = {};
    // Read in this order: dead band, alarm max, alarm min, crit. max, crit. min, matching the
    // stores below.
    QLineEdit *edits[5] = {LabeledEdit1, LabeledEdit2, LabeledEdit3, LabeledEdit4, LabeledEdit5};
    for (int i = 0; i < 5; ++i) {
        QString error;
        // The first edit that fails gets the focus and the error message; nothing is stored and
        // nothing is sent.
        if (!SignalDialogModel::parseTypedNumber(edits[i]->text(), v[i], &error)) {
            edits[i]->setFocus();
            if (invalidNumber)
                invalidNumber(error);
            return;
        }
    }
    // Only once all five have parsed is the panel hidden, the record changed and the boundaries
    // sent together.
    hideBoundaries();
    TASignal &s = *m_signal;
    s.deadband = v[0];
    s.alarmMax = v[1];
    s.alarmMin = v[2];
    s.criticalMax = v[3];
    s.criticalMin = v[4];
    if (m_wiring.analog)
        m_wiring.analog->sendBoundaries(s);
}

void TTASignalDialog::apply()
{
    AOutput *o = output();
    if (!o || !m_wiring.outputs)
        return;
    // Cleared before parsing, so a rejected number leaves the result line empty.
    attrText->clear();
    float value = 0;
    QString error;
    if (!SignalDialogModel::parseTypedNumber(NewFig->text(), value, &error)) {
        if (invalidNumber)
            invalidNumber(error);
        return;
    }
    // The formula flag counts only while the check box is visible, that is for calculated signals.
    // If apply returns false, the button stays as it was and no wait starts.
    if (m_wiring.outputs->apply(*o, value, CheckUseFormula->isVisible() && CheckUseFormula->isChecked())) {
        // One set value at a time: the next one after the result (or its time-out).
        btnApply->setEnabled(false);
        m_resultTimer.start();
    }
}

void TTASignalDialog::resultTimedOut()
{
    // Whole seconds rounded up: 30000 ms shows 30 s, and 2500 ms shows 3 s.
    attrText->setText(QStringLiteral("No result within %1 s (time-out)").arg((m_resultTimer.interval() + 999) / 1000));
    setTextColour(attrText, Red);
    if (AOutput *o = output())
        btnApply->setEnabled(controlRight() && o->lockState == AOutput::Locked);
}

bool TTASignalDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *edit = qobject_cast<QLineEdit *>(watched);
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString typed = key->text();
        // Only single printable characters are filtered; editing keys such as Backspace or the
        // arrows carry no printable text and pass. A refused character is swallowed by returning
        // true.
        if (edit && typed.size() == 1 && typed[0].isPrint()
            && !SignalDialogModel::boundaryKeyAccepted(edit->text(), typed[0]))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TTASignalDialog::closeEvent(QCloseEvent *event)
{
    // The close is never refused; the wait stops, the lock goes back and the boundary panel
    // closes, while the window stays with its signal for the next open.
    event->accept();
    m_resultTimer.stop();
    if (AOutput *o = output(); o && m_wiring.outputs)
        m_wiring.outputs->releaseLock(*o);
    hideBoundaries();
}

void TTASignalDialog::release()
{
    m_resultTimer.stop();
    if (AOutput *o = output(); o && m_wiring.outputs) {
        // The operator is told only when the window was on screen and the lock was not idle; the
        // lock is given back either way.
        if (QDialog::isVisible() && o->lockState != AOutput::Idle && closedUnderLock)
            closedUnderLock(o->id.name);
        m_wiring.outputs->releaseLock(*o);
    }
    if (m_wiring.outputs)
        m_wiring.outputs->forgetDialog(this);
    // With the signal cleared, output() returns null, so later calls touch no output; m_released
    // keeps the destructor from calling forgetDialog again.
    m_released = true;
    m_signal = nullptr;
    hide();
    // deleteLater lets the caller return before the object goes.
    deleteLater();
}
