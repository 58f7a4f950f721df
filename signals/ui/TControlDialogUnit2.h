#pragma once

#include "app/ui/UiTexts.h"
#include "signals/TControlUnit.h"

#include <QDialog>

#include <functional>

class ControlCommands;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// The window in which the operator watches a digital signal and commands its control:
// one per control (or digital-only control), kept with it and reused. Its body is one
// of six panels (main, confirmation, information, bans, more, lock question); the
// window is sized to the visible one.
//
// It only shows and asks: every action goes to the control's verbs in ControlCommands,
// which decide whether anything is sent. Holding Shift, Ctrl and Alt together enables
// the command buttons in spite of bans; releasing one of them or leaving the window
// disables them again.
class TTTControlDialog2 : public QDialog, public ControlDialog
{
    Q_OBJECT
public:
    // place: positions the window before it is shown (MultiDisplay).
    TTTControlDialog2(ControlCommands &commands, Control &control, TextSource texts,
                      std::function<void(QWidget *)> place = {}, QWidget *parent = nullptr);
    ~TTTControlDialog2() override;

    // ControlDialog
    bool isVisible() const override { return QDialog::isVisible(); }
    void showLockQuestion(const QStringList &holder) override;
    void fill() override;
    void showState(int state, quint16 flags, bool showResult) override;
    void setForbiddenDisplay(bool allowed) override;
    void addBan(const QString &text) override;
    void setCommandsEnabled(bool enabled) override;
    void commandSent() override;
    void showResultTimeout(int seconds) override;
    void setMeasurementAllowed(bool allowed) override;
    void showInformation(const QStringList &lines) override;
    void hideDialog() override;
    void release() override;

    int controlIndex() const { return m_controlIndex; }
    int digitalIndex() const { return m_digitalIndex; }
    int preparedState() const { return m_prepared; }
    // The panel shown: one of the six below.
    QWidget *currentPanel() const;

    // Controls, named as the form names them.
    QWidget *Panel1 = nullptr;
    QLabel *nameLabel = nullptr;
    QLabel *nameField = nullptr;
    QLabel *typeText = nullptr;
    QLabel *valueLabel = nullptr;
    QLabel *valueText = nullptr;
    QLabel *attrLabel = nullptr;
    QLabel *attrText = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *forbidLabel = nullptr;
    QPushButton *setOnButton = nullptr;
    QPushButton *setOffButton = nullptr;
    QPushButton *moreButton = nullptr;
    QPushButton *quitButton = nullptr;
    QFrame *Panel4 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *Button1 = nullptr;

    QFrame *confirmPanel = nullptr;
    QLabel *captionLabel = nullptr;
    QLabel *nameLabelConfirm = nullptr;
    QLabel *controlNameLabel = nullptr;
    QLabel *oldLabel = nullptr;
    QLabel *controlOldLabel = nullptr;
    QLabel *newLabel = nullptr;
    QLabel *controlNewLabel = nullptr;
    QPushButton *okButtonConfirm = nullptr;
    QPushButton *cancelButtonConfirm = nullptr;

    QWidget *infoPanel = nullptr;
    QPlainTextEdit *infoArea = nullptr;
    QPushButton *okButtonInfo = nullptr;

    QWidget *forbidPanel = nullptr;
    QListWidget *forbidList = nullptr;
    QPushButton *allowButton = nullptr;
    QLabel *infoLabel = nullptr;
    QLineEdit *commentField = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;

    QWidget *Panel3 = nullptr;
    QPushButton *infoButton = nullptr;
    QPushButton *forbidButton = nullptr;
    QPushButton *logEvButton = nullptr;
    QPushButton *objHisButton = nullptr;
    QPushButton *pseudoToggleButton = nullptr;
    QPushButton *Button2 = nullptr;

    QFrame *askLockPanel = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *readOnlyButton = nullptr;
    QPushButton *takeOverButton = nullptr;
    QPushButton *cancel2Button = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void build();
    void applyCaptions();
    QString text(int index) const;
    void showPanel(QWidget *panel);
    void backToMain();
    void setButtonFonts(int state);
    void bindDigital();
    void prepareConfirmation(int state);
    void confirm();
    void placeAndShow();
    void keyOverride(QKeyEvent *event, bool pressed);
    void disableIfBanned();
    bool commandsPossible() const;
    void guarded(const char *tag, const std::function<void()> &action);

    ControlCommands &m_commands;
    Control *m_control;
    TextSource m_texts;
    std::function<void(QWidget *)> m_place;
    int m_controlIndex = -1;
    int m_digitalIndex = -1;
    int m_prepared = -1;
};
