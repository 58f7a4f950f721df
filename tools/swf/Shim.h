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
// It then loads the movie named by the flash variable `movie` into
// level 0, replacing itself; the callbacks stay registered with the player. It tells
// the page about the load through ExternalInterface.call("korvelShimEvent", what, arg)
// with what = "start", "init" or "error".
std::vector<uint8_t> buildShim(int widthPx = 1024, int heightPx = 768, double fps = 24.0);

} // namespace swf
