/*
 * Builds a modal dialog with one column per time part (label, "+" button, edit, "-" button), then
 * a read-only message line and an OK button, and leaves every value rule to the TimeInputParts
 * member m_parts. The "+"/"-" buttons and Up/Down in an edit go through step, which changes
 * m_parts and shows the new text again. Leaving an edit goes through editExit, which hands the
 * typed text to m_parts.setTyped. OK first runs editExit on every part, then lets m_parts.accept
 * decide whether the dialog closes. load replaces the whole value and refreshes all six edits.
 */
#include "signals/ui/VantaTimeInputUnit.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <exception>

namespace {

// Indexed by the part number p, so the order hour, minute, second, day, month, year has to follow
// the numbering of Part that the loop casts p to.
const char *const DefaultLabels[TimeInputParts::PartCount] = {"hour", "min", "sec", "day", "mon", "year"};
// For each part, the object names of its label, "+" button, edit and "-" button, in that order;
// they equal the names of the public pointer members assigned later in the constructor.
const char *const ObjectNames[TimeInputParts::PartCount][4] = {
    {"hourL", "hp", "hourF", "hm"},   {"minL", "mp", "minF", "mm"},       {"secL", "sp", "secF", "sm"},
    {"dayL", "dp", "dayF", "dm"},     {"monthL", "mmp", "monthF", "mmm"}, {"yearL", "yp", "yearF", "ym"},
};

} // namespace

TVantaTimeInput::TVantaTimeInput(const QString &caption, bool compact, const TimeFormats &formats, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::WindowStaysOnTopHint)
    , m_parts(compact)
    , m_invalidText(QStringLiteral("Invalid date!"))
{
    setWindowTitle(caption);
    setModal(true);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);

    QFont editFont = font();
    editFont.setPointSize(16);
    // One width for the edit and both step buttons keeps each column straight: the advance of
    // "000" at the 16-point edit font plus 12 pixels of room.
    const int editWidth = QFontMetrics(editFont).horizontalAdvance(QStringLiteral("000")) + 12;

    for (int p = 0; p < TimeInputParts::PartCount; ++p) {
        const Part part = Part(p);
        Controls &c = m_controls[p];
        c.label = new QLabel(QString::fromLatin1(DefaultLabels[p]), this);
        c.label->setAlignment(Qt::AlignCenter);
        c.plus = new QPushButton(QStringLiteral("+"), this);
        c.edit = new QLineEdit(this);
        c.minus = new QPushButton(QStringLiteral("-"), this);
        c.label->setObjectName(QString::fromLatin1(ObjectNames[p][0]));
        c.plus->setObjectName(QString::fromLatin1(ObjectNames[p][1]));
        c.edit->setObjectName(QString::fromLatin1(ObjectNames[p][2]));
        c.minus->setObjectName(QString::fromLatin1(ObjectNames[p][3]));
        c.label->setBuddy(c.edit);

        c.edit->setFont(editFont);
        c.edit->setAlignment(Qt::AlignCenter);
        c.edit->setFixedWidth(editWidth);
        // Six characters leave room for a typed number wider than the two shown digits; setTyped
        // decides what it becomes.
        c.edit->setMaxLength(6);
        // Lets eventFilter see this edit's key presses so Up and Down can step the part.
        c.edit->installEventFilter(this);
        for (QPushButton *b : {c.plus, c.minus}) {
            // Return belongs to OK, never to a step button.
            b->setAutoDefault(false);
            b->setFixedWidth(editWidth);
        }

        grid->addWidget(c.label, 0, p, Qt::AlignHCenter);
        grid->addWidget(c.plus, 1, p, Qt::AlignHCenter);
        grid->addWidget(c.edit, 2, p, Qt::AlignHCenter);
        grid->addWidget(c.minus, 3, p, Qt::AlignHCenter);

        // part is captured by value, so each lambda keeps stepping its own column after the loop
        // has moved on.
        connect(c.plus, &QPushButton::clicked, this, [this, part] { step(part, true); });
        connect(c.minus, &QPushButton::clicked, this, [this, part] { step(part, false); });
        // editingFinished fires on Return and when the edit loses focus, so both paths take the
        // typed text.
        connect(c.edit, &QLineEdit::editingFinished, this, [this, part] { editExit(part); });

        // A part that is not editable keeps its controls in the grid, which holds the column
        // layout, but its edit is disabled and its buttons are hidden.
        if (!m_parts.isEditable(part)) {
            c.edit->setEnabled(false);
            c.plus->setVisible(false);
            c.minus->setVisible(false);
        }
        showPart(part);
    }

    infoField = new QLineEdit(this);
    infoField->setObjectName(QStringLiteral("infoField"));
    infoField->setReadOnly(true);
    infoField->setFrame(false);
    // NoFocus keeps the message line out of the tab chain built below.
    infoField->setFocusPolicy(Qt::NoFocus);
    QPalette infoPalette = infoField->palette();
    infoPalette.setColor(QPalette::Base, infoPalette.color(QPalette::Window));
    infoPalette.setColor(QPalette::Text, QColor(0xB0, 0x00, 0x00)); // a refusal must be seen
    infoField->setPalette(infoPalette);
    grid->addWidget(infoField, 4, 0, 1, TimeInputParts::PartCount);

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    // Row 5, spanning the last two columns, puts OK under the right-hand end of the part columns.
    grid->addWidget(okButton, 5, TimeInputParts::PartCount - 2, 1, 2);
    connect(okButton, &QPushButton::clicked, this, &TVantaTimeInput::okButtonClick);

    // The named members, as the rest of the system addresses them.
    hourL = m_controls[Part::Hour].label, minL = m_controls[Part::Minute].label, secL = m_controls[Part::Second].label;
    dayL = m_controls[Part::Day].label, monthL = m_controls[Part::Month].label, yearL = m_controls[Part::Year].label;
    hp = m_controls[Part::Hour].plus, mp = m_controls[Part::Minute].plus, sp = m_controls[Part::Second].plus;
    dp = m_controls[Part::Day].plus, mmp = m_controls[Part::Month].plus, yp = m_controls[Part::Year].plus;
    hourF = m_controls[Part::Hour].edit, minF = m_controls[Part::Minute].edit, secF = m_controls[Part::Second].edit;
    dayF = m_controls[Part::Day].edit, monthF = m_controls[Part::Month].edit, yearF = m_controls[Part::Year].edit;
    hm = m_controls[Part::Hour].minus, mm = m_controls[Part::Minute].minus, sm = m_controls[Part::Second].minus;
    dm = m_controls[Part::Day].minus, mmm = m_controls[Part::Month].minus, ym = m_controls[Part::Year].minus;

    // Tab order: per part in the order of the date-time format, "+", edit, "-"; then OK.
    QWidget *previous = nullptr;
    // Each widget is chained after the one before it. The first widget of the first part gets no
    // predecessor, and OK is chained after the last "-" button.
    for (Part part : TimeInputParts::tabOrder(formats)) {
        const Controls &c = m_controls[part];
        for (QWidget *w : {static_cast<QWidget *>(c.plus), static_cast<QWidget *>(c.edit),
                           static_cast<QWidget *>(c.minus)}) {
            if (previous)
                setTabOrder(previous, w);
            previous = w;
        }
    }
    setTabOrder(previous, okButton);

    // A fixed-size constraint sizes the dialog to the layout's size hint and stops the user from
    // resizing it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TVantaTimeInput::setPartLabel(Part part, const QString &text)
{
    m_controls[part].label->setText(text);
}

void TVantaTimeInput::setOkText(const QString &text)
{
    okButton->setText(text);
}

void TVantaTimeInput::load(const vantatime &time)
{
    // Every part and the message line are refreshed, so nothing from an earlier value or an
    // earlier refusal stays on screen.
    m_parts.load(time);
    for (int p = 0; p < TimeInputParts::PartCount; ++p)
        showPart(Part(p));
    infoField->clear();
}

void TVantaTimeInput::showPart(Part part)
{
    m_controls[part].edit->setText(m_parts.text(part));
}

void TVantaTimeInput::step(Part part, bool up)
{
    // Wrapping around the range is done inside m_parts; the dialog only redraws the one part that
    // changed.
    if (up)
        m_parts.increment(part);
    else
        m_parts.decrement(part);
    showPart(part);
}

bool TVantaTimeInput::editExit(Part part)
{
    try {
        QLineEdit *edit = m_controls[part].edit;
        // A disabled part, or text equal to what m_parts already shows, counts as taken without
        // calling setTyped. This lets OK pass over untouched edits.
        if (!m_parts.isEditable(part) || edit->text() == m_parts.text(part))
            return true;
        // When the text is refused, the message is set and showPart puts the old value back, so
        // the edit never keeps text that m_parts did not take.
        const bool taken = m_parts.setTyped(part, edit->text());
        if (!taken)
            infoField->setText(QStringLiteral("Not a number!"));
        showPart(part);
        return taken;
    } catch (const std::exception &e) {
        logFailure("EXCEPT #0013 ", QString::fromUtf8(e.what()));
    } catch (...) {
        logFailure("EXCEPT #0013 ", QStringLiteral("unknown failure"));
    }
    // Reached only after an exception: the failure is logged, the part's stored text is restored
    // and false is returned, so OK and Up/Down stop as they do for a refused number.
    showPart(part);
    return false;
}

void TVantaTimeInput::okButtonClick()
{
    // Cleared first so an old refusal does not stay visible once the values are checked again.
    infoField->clear();
    // Text still being typed counts as left: Return may reach OK before the edit's exit.
    for (int p = 0; p < TimeInputParts::PartCount; ++p) {
        // The check stops at the first refused part, leaving its "Not a number!" message in place
        // and the dialog open.
        if (!editExit(Part(p)))
            return;
    }
    // Only m_parts judges whether the six values form an existing date and time; on success
    // QDialog::accept closes the dialog.
    if (m_parts.accept())
        accept();
    else
        infoField->setText(m_invalidText);
}

bool TVantaTimeInput::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            for (int p = 0; p < TimeInputParts::PartCount; ++p) {
                if (watched == m_controls[p].edit) {
                    // Typed text is taken before stepping, so "15" followed by Up gives 16, not
                    // the old value plus one. Text that is refused blocks the step.
                    if (editExit(Part(p)))
                        step(Part(p), key == Qt::Key_Up);
                    // Selecting the whole text lets the next typed digits replace the value. The
                    // key is consumed either way.
                    m_controls[p].edit->selectAll();
                    return true;
                }
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TVantaTimeInput::logFailure(const char *tag, const QString &reason)
{
    // Without a log callback, failures are silently dropped.
    if (m_errorLog)
        m_errorLog(0, QString::fromLatin1(tag) + reason);
}
