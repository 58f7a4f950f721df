#pragma once

// A small, independent SWF reader for the tests: header, tags (into sprites), the action
// records of DoAction, DoInitAction and DefineButton2, instance names and text fields.
// It checks structure strictly: every length must add up.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace swftest {

struct Action
{
    int code = 0;
    QByteArray payload;
    QStringList strings; // Push strings, GetURL url/target, DefineFunction name and params
};

struct Tag
{
    int code = 0;
    QByteArray body;
    int sprite = 0;                 // 0 on the root timeline, else the sprite's id
    std::vector<Action> actions;    // DoAction, DoInitAction, DefineButton2 (all conditions)
    QString name;                   // PlaceObject2 instance name
    QString variable;               // DefineEditText variable name
    QString text;                   // DefineEditText initial text
};

struct Movie
{
    QByteArray signature;
    int version = 0;
    int width = 0, height = 0; // twips
    double frameRate = 0;
    int frames = 0;
    std::vector<Tag> tags; // root and sprite tags in file order

    std::vector<const Tag *> withCode(int code) const;
    QStringList names() const;
    QStringList variables() const;
    // All (url, target) pairs of GetURL actions, "url|target".
    QStringList getUrls() const;
    QStringList pushedStrings() const;
};

Movie read(const QByteArray &data); // throws std::runtime_error
std::vector<Action> readActions(const QByteArray &data, qsizetype at, qsizetype end);

} // namespace swftest
