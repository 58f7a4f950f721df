/*
 * Builds the dialog for commanding one control and its digital signal as six stacked panels, with
 * at most one visible at a time through showPanel. The model calls the ControlDialog overrides
 * (fill, showState, addBan, commandSent and the rest) to update the widgets. Operator clicks go
 * back out through ControlCommands verbs such as execute, forbid or chooseTakeOver, mostly wrapped
 * in guarded so that exceptions are only logged. A command takes two steps: prepareConfirmation
 * stores the wanted state in m_prepared, and confirm uses it up. An event filter on every widget
 * tracks Shift, Ctrl and Alt for the ban override, and the methods that use m_control check it
 * first because release clears it.
 */
#include "signals/ui/TControlDialogUnit2.h"

#include "app/ClientLog.h"
#include "signals/ControlCommands.h"
#include "signals/SignalTextIndex.h"
#include "signals/TDSignalUnit.h"
#include "signals/ui/SignalDialogLook.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace SignalTextIndex;
using namespace SignalDialogLook;

namespace {

// Maps the model's state colour to the dialog palette. Any value other than Green or Red falls
// back to Black.
QColor colourOf(ControlCommands::StateColour c)
{
    switch (c) {
    case ControlCommands::StateColour::Green: return Green;
    case ControlCommands::StateColour::Red: return Red;
    default: return Black;
    }
}

// Every switchable panel body is a frameless QFrame, so switching panels adds no borders.
QFrame *panel(QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setFrameShape(QFrame::NoFrame);
    return f;
}

} // namespace

// The control and digital indexes are copied here so they stay readable after release clears
// m_control. fill refreshes them from the control.
TTTControlDialog2::TTTControlDialog2(ControlCommands &commands, Control &control, TextSource texts,
                                     std::function<void(QWidget *)> place, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_commands(commands), m_control(&control), m_texts(std::move(texts)), m_place(std::move(place)),
      m_controlIndex(control.index), m_digitalIndex(control.digitalIndex)
{
    setModal(false);
    build();
    // Captions can only be set after build, because applyCaptions writes into the widgets that
    // build creates.
    applyCaptions();
    // Keyboard preview: the override keys count wherever the focus is.
    installEventFilter(this);
    // The filter reaches only the widgets that exist at this point. build has created all six
    // panels by now, so key events reach keyOverride whichever button or field has the focus. A
    // widget added later would not be watched.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
}

TTTControlDialog2::~TTTControlDialog2() = default;

// Without a TextSource every caption is an empty string rather than a call through an empty
// function.
QString TTTControlDialog2::text(int index) const
{
    return m_texts ? m_texts(index) : QString();
}

void TTTControlDialog2::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);

    // Main panel.
    Panel1 = panel(this);
    auto *main = new QGridLayout(Panel1);
    nameLabel = new QLabel(Panel1);
    nameField = new QLabel(Panel1);
    setBold(nameField, true);
    QFont big = nameField->font();
    // The name is shown 3 points larger than the default font.
    big.setPointSize(big.pointSize() + 3);
    nameField->setFont(big);
    typeText = new QLabel(Panel1);
    valueLabel = new QLabel(Panel1);
    valueText = new QLabel(Panel1);
    setBold(valueText, true);
    attrLabel = new QLabel(Panel1);
    attrText = new QLabel(Panel1);
    Label1 = new QLabel(Panel1);
    forbidLabel = new QLabel(Panel1);
    setTextColour(forbidLabel, Red);
    setBold(forbidLabel, true);
    setOnButton = new QPushButton(Panel1);
    setOffButton = new QPushButton(Panel1);
    moreButton = new QPushButton(Panel1);
    quitButton = new QPushButton(Panel1);
    for (QPushButton *b : {setOnButton, setOffButton})
        b->setMinimumSize(110, 34);
    Panel4 = panel(Panel1);
    // Pale yellow warning strip inside the main panel. fill shows it only when the control belongs
    // to another group, and Button1 hides it again.
    setBackground(Panel4, QColor(255, 255, 160));
    auto *warn = new QHBoxLayout(Panel4);
    Label2 = new QLabel(Panel4);
    Button1 = new QPushButton(Panel4);
    warn->addWidget(Label2, 1);
    warn->addWidget(Button1);
    main->addWidget(nameLabel, 0, 0, 1, 4);
    main->addWidget(nameField, 1, 0, 1, 4);
    main->addWidget(typeText, 2, 0, 1, 4);
    main->addWidget(valueLabel, 3, 0);
    main->addWidget(valueText, 3, 1, 1, 3);
    main->addWidget(attrLabel, 4, 0);
    main->addWidget(attrText, 4, 1, 1, 3);
    main->addWidget(Label1, 5, 0, 1, 2);
    main->addWidget(forbidLabel, 5, 2, 1, 2);
    main->addWidget(setOnButton, 6, 0, 1, 2);
    main->addWidget(setOffButton, 6, 2, 1, 2);
    main->addWidget(moreButton, 7, 0, 1, 2);
    main->addWidget(quitButton, 7, 2, 1, 2);
    main->addWidget(Panel4, 8, 0, 1, 4);

    // Confirmation panel.
    confirmPanel = panel(this);
    auto *conf = new QGridLayout(confirmPanel);
    captionLabel = new QLabel(confirmPanel);
    setBold(captionLabel, true);
    nameLabelConfirm = new QLabel(confirmPanel);
    controlNameLabel = new QLabel(confirmPanel);
    setBold(controlNameLabel, true);
    oldLabel = new QLabel(confirmPanel);
    controlOldLabel = new QLabel(confirmPanel);
    newLabel = new QLabel(confirmPanel);
    controlNewLabel = new QLabel(confirmPanel);
    // The old and new states in the confirmation use a large bold font on white. This keeps the
    // red or green state text readable on the grey, yellow or red panel background chosen by
    // prepareConfirmation.
    for (QLabel *l : {controlOldLabel, controlNewLabel}) {
        QFont f = l->font();
        f.setPointSize(16);
        f.setBold(true);
        l->setFont(f);
        // The state colours stay readable on every panel colour.
        setBackground(l, Qt::white);
        l->setMargin(3);
    }
    okButtonConfirm = new QPushButton(confirmPanel);
    cancelButtonConfirm = new QPushButton(confirmPanel);
    okButtonConfirm->setMinimumHeight(34);
    conf->addWidget(captionLabel, 0, 0, 1, 2);
    conf->addWidget(nameLabelConfirm, 1, 0);
    conf->addWidget(controlNameLabel, 1, 1);
    conf->addWidget(oldLabel, 2, 0);
    conf->addWidget(controlOldLabel, 2, 1);
    conf->addWidget(newLabel, 3, 0);
    conf->addWidget(controlNewLabel, 3, 1);
    conf->addWidget(okButtonConfirm, 4, 0);
    conf->addWidget(cancelButtonConfirm, 4, 1);

    // Information panel.
    infoPanel = panel(this);
    auto *info = new QVBoxLayout(infoPanel);
    infoArea = new QPlainTextEdit(infoPanel);
    infoArea->setReadOnly(true);
    okButtonInfo = new QPushButton(infoPanel);
    info->addWidget(infoArea, 1);
    info->addWidget(okButtonInfo);

    // Ban panel.
    forbidPanel = panel(this);
    auto *ban = new QVBoxLayout(forbidPanel);
    forbidList = new QListWidget(forbidPanel);
    allowButton = new QPushButton(forbidPanel);
    infoLabel = new QLabel(forbidPanel);
    commentField = new QLineEdit(forbidPanel);
    okButton = new QPushButton(forbidPanel);
    cancelButton = new QPushButton(forbidPanel);
    ban->addWidget(forbidList, 1);
    ban->addWidget(allowButton);
    ban->addWidget(infoLabel);
    ban->addWidget(commentField);
    auto *banButtons = new QHBoxLayout;
    banButtons->addWidget(okButton);
    banButtons->addWidget(cancelButton);
    ban->addLayout(banButtons);

    // More panel.
    Panel3 = panel(this);
    auto *more = new QVBoxLayout(Panel3);
    infoButton = new QPushButton(Panel3);
    forbidButton = new QPushButton(Panel3);
    logEvButton = new QPushButton(Panel3);
    objHisButton = new QPushButton(Panel3);
    pseudoToggleButton = new QPushButton(Panel3);
    Button2 = new QPushButton(Panel3);
    for (QPushButton *b : {infoButton, forbidButton, logEvButton, objHisButton, pseudoToggleButton, Button2})
        more->addWidget(b);

    // Lock question.
    askLockPanel = panel(this);
    setBackground(askLockPanel, QColor(255, 255, 0));
    auto *ask = new QVBoxLayout(askLockPanel);
    Memo1 = new QPlainTextEdit(askLockPanel);
    Memo1->setReadOnly(true);
    Memo1->setMaximumHeight(90);
    readOnlyButton = new QPushButton(askLockPanel);
    takeOverButton = new QPushButton(askLockPanel);
    cancel2Button = new QPushButton(askLockPanel);
    ask->addWidget(Memo1);
    auto *askButtons = new QHBoxLayout;
    askButtons->addWidget(readOnlyButton);
    askButtons->addWidget(takeOverButton);
    askButtons->addWidget(cancel2Button);
    ask->addLayout(askButtons);

    // All six panels share one vertical layout and start hidden, with only the main panel shown.
    // currentPanel and showPanel walk the same six panels in the same order.
    for (QWidget *p : {static_cast<QWidget *>(Panel1), static_cast<QWidget *>(confirmPanel), infoPanel, forbidPanel,
                       Panel3, static_cast<QWidget *>(askLockPanel)}) {
        outer->addWidget(p);
        p->hide();
    }
    Panel1->show();

    // States are numbered 1 for the on button and 2 for the off button. setButtonFonts uses the
    // same numbers: in state 1 the off button is bold, and in state 2 the on button is bold.
    connect(setOnButton, &QPushButton::clicked, this, [this] { prepareConfirmation(1); });
    connect(setOffButton, &QPushButton::clicked, this, [this] { prepareConfirmation(2); });
    connect(okButtonConfirm, &QPushButton::clicked, this, [this] { confirm(); });
    // All four back or cancel buttons return through backToMain, which also refreshes the bold
    // button for the control's current state.
    for (QPushButton *b : {cancelButtonConfirm, okButtonInfo, cancelButton, Button2})
        connect(b, &QPushButton::clicked, this, [this] { backToMain(); });
    connect(moreButton, &QPushButton::clicked, this, [this] { showPanel(Panel3); });
    // Button1 hides only the warning strip, not the dialog.
    connect(Button1, &QPushButton::clicked, Panel4, &QWidget::hide);
    connect(infoButton, &QPushButton::clicked, this, [this] {
        guarded("EXCEPT #_022 ", [this] {
            if (m_control)
                m_commands.requestInformation(*m_control);
            // The main panel's height is read before the switch, while that panel is still laid
            // out. showPanel then calls adjustSize, and the resize overrides its height: for
            // example, a 300 px main panel gives a 540 px information window.
            const int height = Panel1->sizeHint().height();
            showPanel(infoPanel);
            resize(width(), int(height * 1.8));
        });
    });
    connect(forbidButton, &QPushButton::clicked, this, [this] { showPanel(forbidPanel); });
    connect(okButton, &QPushButton::clicked, this, [this] {
        guarded("EXCEPT #_023 ", [this] {
            if (m_control)
                m_commands.forbid(*m_control, commentField->text());
            commentField->clear();
        });
    });
    connect(allowButton, &QPushButton::clicked, this, [this] {
        guarded("EXCEPT #_023 ", [this] {
            // currentRow is -1 when nothing is selected, and then no ban is lifted. Otherwise the
            // list row is passed as the ban's position.
            const int row = forbidList->currentRow();
            if (m_control && row >= 0)
                m_commands.liftBan(*m_control, row);
        });
    });
    connect(logEvButton, &QPushButton::clicked, this, [this] {
        if (m_control)
            m_commands.toggleMeasurement(*m_control);
    });
    connect(pseudoToggleButton, &QPushButton::clicked, this, [this] {
        if (m_control)
            m_commands.togglePseudo(*m_control);
    });
    connect(objHisButton, &QPushButton::clicked, this, [this] {
        if (m_control)
            m_commands.showObjectHistory(*m_control);
    });
    connect(readOnlyButton, &QPushButton::clicked, this, [this] {
        guarded("EXCEPT #_024 ", [this] {
            if (!m_control)
                return;
            // Read-only: the main panel is shown first, then the model is told of the choice.
            showPanel(Panel1);
            setButtonFonts(m_control->state);
            m_commands.chooseReadOnly(*m_control);
        });
    });
    connect(takeOverButton, &QPushButton::clicked, this, [this] {
        guarded("EXCEPT #_024 ", [this] {
            if (!m_control)
                return;
            // The main panel appears when the server grants the lock.
            askLockPanel->hide();
            setButtonFonts(m_control->state);
            hide();
            m_commands.chooseTakeOver(*m_control);
        });
    });
    // Both buttons go through close(), so closeEvent tells ControlCommands that the window closed.
    connect(quitButton, &QPushButton::clicked, this, &QWidget::close);
    connect(cancel2Button, &QPushButton::clicked, this, &QWidget::close);
}

void TTTControlDialog2::applyCaptions()
{
    valueLabel->setText(text(TextStatus));
    attrLabel->setText(text(TextResult));
    moreButton->setText(text(TextMore));
    quitButton->setText(text(TextC));
    Button1->setText(text(TextC));
    captionLabel->setText(text(TextComplete));
    nameLabelConfirm->setText(text(TextName));
    oldLabel->setText(text(TextOldStatus));
    newLabel->setText(text(TextNewStatus));
    okButtonConfirm->setText(text(TextAccomplish));
    cancelButtonConfirm->setText(text(TextC));
    okButtonInfo->setText(text(TextC));
    allowButton->setText(text(TextCancelBan));
    infoLabel->setText(text(TextInsertForbid));
    okButton->setText(text(TextSend));
    cancelButton->setText(text(TextBack));
    infoButton->setText(text(TextInfo));
    forbidButton->setText(text(TextForbidControl));
    objHisButton->setText(text(TextObjectHistory));
    pseudoToggleButton->setText(text(TextTogglePseudo));
    Button2->setText(text(TextBack));
    readOnlyButton->setText(text(TextReadOnly));
    takeOverButton->setText(text(TextTakeOver));
    cancel2Button->setText(text(TextC));
}

// Logs only std::exception messages, at level 0 with the tag in front. Other exception types
// propagate. When no log is wired, the exception is swallowed without a trace.
void TTTControlDialog2::guarded(const char *tag, const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &e) {
        if (m_commands.wiring().log)
            m_commands.wiring().log->log(0, QLatin1String(tag) + QString::fromUtf8(e.what()));
    }
}

QWidget *TTTControlDialog2::currentPanel() const
{
    // Uses isHidden, the widget's own hidden flag, so the answer holds even while the whole dialog
    // is hidden. It returns nullptr after take-over has hidden the lock panel.
    for (QWidget *p : {static_cast<QWidget *>(Panel1), static_cast<QWidget *>(confirmPanel), infoPanel, forbidPanel,
                       Panel3, static_cast<QWidget *>(askLockPanel)})
        if (!p->isHidden())
            return p;
    return nullptr;
}

void TTTControlDialog2::showPanel(QWidget *p)
{
    // A widget that is not one of the six panels hides all of them. adjustSize then fits the
    // window to whichever panel remains.
    for (QWidget *q : {static_cast<QWidget *>(Panel1), static_cast<QWidget *>(confirmPanel), infoPanel, forbidPanel,
                       Panel3, static_cast<QWidget *>(askLockPanel)})
        q->setVisible(q == p);
    adjustSize();
}

void TTTControlDialog2::backToMain()
{
    if (m_control)
        setButtonFonts(m_control->state);
    showPanel(Panel1);
}

void TTTControlDialog2::setButtonFonts(int state)
{
    setBold(setOffButton, state == 1);
    setBold(setOnButton, state == 2);
}

// Without a digital signal the button visibility is left untouched. fill shows both buttons before
// calling this, so here a button can only end up hidden, when the signal lacks that command.
void TTTControlDialog2::bindDigital()
{
    const TDSignal *d = m_control ? m_commands.digitalOf(*m_control) : nullptr;
    if (!d)
        return;
    setOnButton->setVisible(d->hasOnCommand());
    setOffButton->setVisible(d->hasOffCommand());
}

void TTTControlDialog2::placeAndShow()
{
    // The placement callback runs only while the window is not yet visible, so an open window
    // keeps the position the operator moved it to. raise and activateWindow bring an already open
    // window to the front.
    if (!QDialog::isVisible() && m_place)
        m_place(this);
    show();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------------------------
// What the model tells

void TTTControlDialog2::showLockQuestion(const QStringList &holder)
{
    if (!m_control)
        return;
    setWindowTitle(m_control->id.name);
    // Each holder line is shown on its own line in the question area.
    Memo1->setPlainText(holder.join(u'\n'));
    showPanel(askLockPanel);
    placeAndShow();
}

void TTTControlDialog2::fill()
{
    if (!m_control)
        return;
    Control &c = *m_control;
    const TDSignal *d = m_commands.digitalOf(c);
    const bool right = m_commands.controlRight();
    // Order matters. setForbiddenDisplay(true) clears the old ban list before the loop adds the
    // current bans. Each ban calls setForbiddenDisplay(false), which also disables the command
    // buttons.
    m_controlIndex = c.index;
    m_digitalIndex = c.digitalIndex;
    nameLabel->setText(m_commands.placeText(c));
    nameField->setText(c.id.name);
    setWindowTitle(c.id.name);
    typeText->setText(m_commands.typeText(c));
    showState(c.state, 0, false);
    setForbiddenDisplay(true);
    forbidButton->setEnabled(right);
    pseudoToggleButton->setEnabled(right);
    logEvButton->setEnabled(right);
    const int pseudo = d ? d->pseudoMode : 0;
    // The toggle is offered only in pseudo modes 1 and 2. Mode 1 offers the switch back to normal,
    // and mode 2 offers the switch to pseudo. Without a digital signal the mode is 0, so the
    // button is hidden.
    pseudoToggleButton->setVisible(pseudo == 1 || pseudo == 2);
    pseudoToggleButton->setText(text(pseudo == 1 ? TextToggleNormal : TextTogglePseudo));
    for (const QString &b : c.banTexts) {
        setForbiddenDisplay(false);
        addBan(b);
    }
    setMeasurementAllowed(d && d->measurementAllowed != 0);
    if (m_commands.otherGroup(c)) {
        Label2->setText(text(TextOtherGroup));
        Panel4->show();
    } else {
        Panel4->hide();
    }
    // There are three cases. A digital-only control gets no commands at all. A read-only control
    // shows its bans but cannot lift them, and its command buttons are hidden. A writable control
    // gets its command buttons.
    if (!c.isDigitalOnly()) {
        if (d) {
            setOnButton->setText(d->onCommandText);
            setOffButton->setText(d->offCommandText);
        }
        forbidButton->show();
        if (c.readOnly) {
            allowButton->show();
            allowButton->setEnabled(false);
            setOnButton->hide();
            setOffButton->hide();
            Label1->setText(text(TextReadOnly));
            attrLabel->hide();
            attrText->hide();
        } else {
            allowButton->setEnabled(true);
            setOnButton->show();
            setOffButton->show();
            attrLabel->show();
            attrText->show();
            attrText->setText(QStringLiteral("-"));
            setTextColour(attrText, Black);
            Label1->clear();
            bindDigital();
            // For example, with the lock held, the control open and nothing pending, a single ban
            // text still leaves both buttons disabled.
            setCommandsEnabled(commandsPossible() && c.banTexts.isEmpty());
        }
    } else {
        forbidButton->hide();
        setOnButton->hide();
        setOffButton->hide();
        Label1->setText(text(TextNoControl));
        attrLabel->hide();
        attrText->hide();
        Panel4->hide();
    }
    setButtonFonts(c.state);
    showPanel(Panel1);
    placeAndShow();
}

// The colour comes from the control's own state colour, not from the state passed in. The result
// line changes only when showResult is set, and then the flags are rendered by
// SignalDialogLook::showResult.
void TTTControlDialog2::showState(int state, quint16 flags, bool showResult)
{
    if (!m_control)
        return;
    valueText->setText(m_commands.stateText(*m_control, state));
    setTextColour(valueText, colourOf(m_commands.stateColour(*m_control)));
    setButtonFonts(state);
    if (!showResult)
        return;
    SignalDialogLook::showResult(attrText, flags, m_texts);
}

// With allowed true, the ban list and label are cleared but the command buttons are not
// re-enabled; fill decides that separately. With false, the label is shown and the buttons are
// disabled.
void TTTControlDialog2::setForbiddenDisplay(bool allowed)
{
    if (allowed) {
        forbidList->clear();
        forbidLabel->hide();
        return;
    }
    forbidLabel->setText(text(TextControlForbidden));
    forbidLabel->show();
    setCommandsEnabled(false);
}

void TTTControlDialog2::addBan(const QString &t)
{
    forbidList->addItem(t);
}

void TTTControlDialog2::setCommandsEnabled(bool enabled)
{
    setOnButton->setEnabled(enabled);
    setOffButton->setEnabled(enabled);
}

void TTTControlDialog2::commandSent()
{
    // The buttons stay disabled and the result line stays empty until a later showState with
    // showResult, or showResultTimeout, fills it.
    setCommandsEnabled(false);
    attrText->clear();
}

void TTTControlDialog2::showResultTimeout(int seconds)
{
    attrText->setText(QStringLiteral("No result within %1 s (time-out)").arg(seconds));
    setTextColour(attrText, Red);
}

void TTTControlDialog2::setMeasurementAllowed(bool allowed)
{
    // The caption names the opposite action: while measurement is allowed, the button offers to
    // forbid it.
    logEvButton->setText(text(allowed ? TextForbidMeasurement : TextAllowMeasurement));
}

void TTTControlDialog2::showInformation(const QStringList &lines)
{
    infoArea->clear();
    // The area stays hidden while the lines are appended one at a time, then it is shown again.
    infoArea->hide();
    for (const QString &l : lines)
        infoArea->appendPlainText(l);
    infoArea->show();
}

void TTTControlDialog2::hideDialog()
{
    hide();
}

void TTTControlDialog2::release()
{
    // m_control is cleared first, so any click or call handled before the deferred deletion finds
    // no control. deleteLater leaves the actual deletion to the event loop.
    m_control = nullptr;
    hide();
    deleteLater();
}

// ---------------------------------------------------------------------------------
// Operator actions

bool TTTControlDialog2::commandsPossible() const
{
    // A command needs all of these: a control that is not digital-only and not read-only, the lock
    // held, no command pending, and the control in the Open state.
    return m_control && !m_control->isDigitalOnly() && !m_control->readOnly && m_control->lockHeld
           && !m_control->commandPending && m_control->openState == Control::Open;
}

void TTTControlDialog2::prepareConfirmation(int state)
{
    if (!m_control)
        return;
    const TDSignal *d = m_commands.digitalOf(*m_control);
    // Without a digital signal the mode counts as 2. The confirmation background is grey for mode
    // 0, yellow for mode 1 and red otherwise.
    const int pseudo = d ? d->pseudoMode : 2;
    setBackground(confirmPanel, pseudo == 0 ? QColor(192, 192, 192) : pseudo == 1 ? QColor(255, 255, 0) : Red);
    controlNameLabel->setText(nameField->text());
    // The old state is copied from the main panel's display rather than asked for again.
    controlOldLabel->setText(valueText->text());
    setTextColour(controlOldLabel, colourOf(m_commands.stateColour(*m_control)));
    controlNewLabel->setText(m_commands.stateText(*m_control, state));
    setTextColour(controlNewLabel, colourOf(m_commands.commandedColour(*m_control, state)));
    m_prepared = state;
    okButtonConfirm->setEnabled(true);
    showPanel(confirmPanel);
    // Keyboard focus goes to the OK button, so the keyboard can confirm at once.
    okButtonConfirm->setFocus();
}

void TTTControlDialog2::confirm()
{
    // One confirmation sends at most one command: the prepared state is used up here.
    const int state = m_prepared;
    // The state is read and reset before anything else. A second click, or a call with nothing
    // prepared, sees -1 and sends nothing.
    m_prepared = -1;
    okButtonConfirm->setEnabled(false);
    backToMain();
    if (!m_control || state < 0)
        return;
    guarded("EXCEPT #_022 ", [&] {
        // A refused command is logged at level 1 with the control name and the numeric last error.
        if (!m_commands.execute(*m_control, state) && m_commands.wiring().log)
            m_commands.wiring().log->log(1, QStringLiteral("Control %1: command not sent (%2)")
                                                .arg(m_control->id.name)
                                                .arg(int(m_commands.lastError())));
    });
}

void TTTControlDialog2::closeEvent(QCloseEvent *event)
{
    // Closing is always accepted. The control is told through close with true, whichever way the
    // window was closed.
    event->accept();
    if (m_control)
        m_commands.close(*m_control, true);
}

void TTTControlDialog2::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the window the way its close button does (releasing the lock).
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TTTControlDialog2::eventFilter(QObject *watched, QEvent *event)
{
    // The filter only watches and never consumes key events. Both presses and releases pass on to
    // their widgets.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        keyOverride(static_cast<QKeyEvent *>(event), event->type() == QEvent::KeyPress);
    return QDialog::eventFilter(watched, event);
}

void TTTControlDialog2::keyOverride(QKeyEvent *event, bool pressed)
{
    constexpr Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    Qt::KeyboardModifiers held = event->modifiers();
    // On release the event may still report the modifier of the key being released, so that
    // modifier is removed here by hand.
    if (!pressed) {
        // The released key no longer counts, whatever the platform reports.
        switch (event->key()) {
        case Qt::Key_Shift: held &= ~Qt::ShiftModifier; break;
        case Qt::Key_Control: held &= ~Qt::ControlModifier; break;
        case Qt::Key_Alt: held &= ~Qt::AltModifier; break;
        default: break;
        }
    }
    // For example, holding Shift and Ctrl and then pressing Alt enables the buttons, if
    // commandsPossible allows. Releasing Ctrl afterwards leaves only Shift and Alt, so
    // disableIfBanned runs. Presses without all three modifiers change nothing.
    if ((held & all) == all) {
        if (pressed && commandsPossible())
            setCommandsEnabled(true);
    } else if (!pressed) {
        disableIfBanned();
    }
}

void TTTControlDialog2::disableIfBanned()
{
    // With no bans listed, the buttons keep whatever state they have. Only a non-empty ban list
    // disables them.
    if (forbidList->count() > 0)
        setCommandsEnabled(false);
}

void TTTControlDialog2::changeEvent(QEvent *event)
{
    // Losing activation ends the override, so the buttons of a banned control do not stay enabled
    // after the window loses focus.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        disableIfBanned();
    QDialog::changeEvent(event);
}
