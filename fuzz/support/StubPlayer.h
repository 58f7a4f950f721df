#pragma once

#include "schema/MoviePlayer.h"

namespace fuzzclient {

// A player that does nothing; targets override what they check.
class StubPlayer : public MoviePlayer
{
public:
    void setMovie(const QString &) override {}
    QString movie() const override { return {}; }
    void setBGColor(const QString &) override {}
    void loadMovie(int, const QString &) override {}
    void setVariable(const QString &, const QString &) override {}
    QString getVariable(const QString &) override { return {}; }
    void tCallFrame(const QString &, int) override {}
    void recreate() override {}
};

} // namespace fuzzclient
