#pragma once

#include <cstdint>
#include <vector>

namespace swf {

// The web player's root movie (SWF 8). Its first frame registers, through
// flash.external.ExternalInterface.addCallback, the operations the host page calls:
//   SetVariable(path, value), GetVariable(path), TCallFrame(target, frame),
//   TGotoFrame(target, frame), LoadMovieNum(url, level), KorvelSet(pairs), KorvelGet(path),
//   KorvelSetMarked(path, "=" + value)
// where frame numbers are 0-based and pairs is a flat array [path, value, path, value,
// ...] of writes made in order (the fastest form: its loop keeps everything in
// registers; Ruffle passes a text that is empty or only blanks from the page as null, so
// such values go through KorvelSetMarked), and KorvelGet returns "=" + the value as text (undefined for no variable).
// It then loads the anchor level (buildAnchor) and, once that is there, the movie named
// by the flash variable `movie` into level 0, replacing itself; the callbacks stay registered with the player. It tells
// the page about the load through ExternalInterface.call("korvelShimEvent", what, arg)
// with what = "start", "init" or "error".
std::vector<uint8_t> buildShim(int widthPx = 1024, int heightPx = 768, double fps = 24.0);

// The anchor: an empty movie the shim loads into level AnchorLevel before the schema
// movie, and that stays for the page's life. The player keeps every clip in one
// execution list and takes a clip that is loaded into again for a new one when it is
// the list's last (oldest) entry, which links the list into a loop: the next frame then
// runs forever and queues actions until the page dies. That happened to the schema's
// own levels (a schematic that loads _level1000 again after a navigation into level 0
// left that level the oldest clip). With the anchor older than every movie that comes
// later, no reloaded clip is ever the last entry.
constexpr int AnchorLevel = 16000;
constexpr const char *AnchorFile = "korvel-anchor.swf";
std::vector<uint8_t> buildAnchor();

} // namespace swf
