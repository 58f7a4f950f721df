#pragma once

#include <QVector>
#include <QWidget>

#include <functional>

class FlashLevels;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class SchemaList;

// The schema selection window: the named schemas of the server's list. Choosing one
// (button or double click) resets the movie bridge and loads it with its movie.
class TloadSchemaForm : public QWidget
{
    Q_OBJECT
public:
    TloadSchemaForm(SchemaList &schemas, FlashLevels &levels, QWidget *parent = nullptr);

    // Caption and texts from the text table (105, 106, 107).
    void retranslate(const std::function<QString(int)> &text);

    // Shows the window centred on the screen, on top.
    void showSelection();

    QListWidget *selectList() const { return m_selectList; }
    QPushButton *loadSchemaButton() const { return m_loadSchemaButton; }

    // The record index of a list row (-1 when the row does not exist).
    int recordOfRow(int row) const { return row >= 0 && row < m_rows.size() ? m_rows.at(row) : -1; }

public slots:
    void loadSchemaButtonClick();
    void rebuild();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    SchemaList &m_schemas;
    FlashLevels &m_levels;
    QLabel *m_label1;
    QListWidget *m_selectList;
    QPushButton *m_loadSchemaButton;
    QVector<int> m_rows;
};
