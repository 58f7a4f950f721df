#pragma once

#include <QPointer>
#include <QWidget>

class LinkLossNotice;

// Covers the schematic area while the link is down: the schematic underneath is dimmed
// and a red banner across its top says since when values are not live (the text of
// LinkLossNotice). It follows the area's size, lets clicks through and hides itself
// when the notice ends.
class LinkLossBanner : public QWidget
{
    Q_OBJECT
public:
    LinkLossBanner(LinkLossNotice &notice, QWidget *area);

    QString text() const { return m_text; }
    static constexpr int BannerHeight = 44;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    LinkLossNotice &m_notice;
    QString m_text;
};
