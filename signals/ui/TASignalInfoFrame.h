#pragma once

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;

// The read-only information window of an analog signal, filled from the server's
// information record. A new one per record; closing it frees it.
class TTASignalInfo : public QDialog
{
    Q_OBJECT
public:
    explicit TTASignalInfo(QWidget *parent = nullptr);

    void append(const QString &line);
    QStringList lines() const;

    QPlainTextEdit *Memo1 = nullptr;
};
