#pragma once

#include <QString>

#include <functional>

class ClientLog;
class MoviePlayer;
class QObject;
struct Configuration;

// Chooses the movie player from the configuration:
//   Player = "trace"  the headless TracePlayer, with its trace file (PlayerTrace, relative
//                     paths against the current directory) and control channel
//                     (PlayerControl, a local server name) when these are set;
//   Player = "web"    the web player, created by the factory registered with
//                     setWebPlayerFactory(). While none is registered, or when it returns
//                     nullptr, the trace player is used instead and that is logged.
// Values are compared without regard to case and surrounding blanks; any other value is
// logged and treated as "web". Never returns nullptr. The caller owns the player
// (parent given).
MoviePlayer *createMoviePlayer(const Configuration &config, QObject *parent = nullptr,
                               ClientLog *log = nullptr);

// The web player lives with the windows (it needs a browser engine); it registers its
// factory at start-up so that model code can create it without depending on it.
using WebPlayerFactory = std::function<MoviePlayer *(const Configuration &, QObject *parent)>;
void setWebPlayerFactory(WebPlayerFactory factory);
