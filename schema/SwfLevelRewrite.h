#pragma once

#include <QByteArray>
#include <QString>

// Ruffle takes a literal fscommand argument that starts with "_level" for a level load
// and drops the command. Movies are therefore patched on their way into the web player:
// every ActionGetURL whose URL starts with "FSCommand:" and whose target (the argument)
// starts with "_level" gets "_LEVEL" written over those six bytes (same length, nothing
// else moves). restoreLevelLiteral() undoes it on the commands coming out.
//
// Walked: DoAction, DoInitAction, DefineButton and DefineButton2 actions, PlaceObject2
// clip actions, and all of these inside DefineSprite. Compressed movies ("CWS") are
// inflated and returned uncompressed ("FWS"); "ZWS" (LZMA) movies, which carry no AVM1
// code, are returned untouched.
namespace swfrewrite {

struct Result
{
    QByteArray data;      // the movie to serve (the input when nothing could be done)
    int rewritten = 0;    // literals changed
    QString error;        // why the movie was served unchanged or partly walked
};

Result rewriteLevelLiterals(const QByteArray &swf);

// "_LEVEL0.x" -> "_level0.x"; anything else unchanged.
QString restoreLevelLiteral(const QString &args);

struct Header
{
    int version = 0;
    int widthTwips = 0, heightTwips = 0;
    double frameRate = 0;
    bool valid = false;
};
// Reads the header of an uncompressed or zlib-compressed movie.
Header readHeader(const QByteArray &swf);

} // namespace swfrewrite
