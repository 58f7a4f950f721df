#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QListWidget;

// "Multiple Selections": picks several entries of a filter choice. Shows the choice's
// entries without "All" and "Multiple...", pre-selects those in the filter, and on OK
// returns the selected ones. Modal.
class TFormMultipleFilterSelection : public QDialog
{
    Q_OBJECT
public:
    explicit TFormMultipleFilterSelection(std::function<QString(int)> texts, QWidget *parent = nullptr);

    QListWidget *list = nullptr;

    // entries: the choice's texts including "All" first and "Multiple..." last.
    // Returns true on OK with the selection in *selected.
    bool choose(const QStringList &entries, const QStringList &current, QStringList *selected);
    void setEntries(const QStringList &entries, const QStringList &current);
    QStringList selectedTexts() const;

private:
    std::function<QString(int)> m_texts;
};
