#include "tools/swf/Shim.h"

#include "tools/swf/Avm1.h"
#include "tools/swf/SwfWriter.h"

namespace swf {

namespace {

// Leaves flash.external.ExternalInterface on the stack.
void pushExternalInterface(ActionBuilder &a)
{
    a.getVariable("flash");
    a.push({std::string("external")});
    a.op(ActGetMember);
    a.push({std::string("ExternalInterface")});
    a.op(ActGetMember);
}

void addCallback(ActionBuilder &a, const std::string &name, const std::vector<std::string> &params,
                 const ActionBuilder &body)
{
    a.defineFunction("", params, body); // the function object
    a.push({Null{}, std::string(name), int32_t(3)});
    pushExternalInterface(a);
    a.push({std::string("addCallback")});
    a.op(ActCallMethod);
    a.op(ActPop);
}

// ExternalInterface.call("korvelShimEvent", what, <value on the stack>).
void notifyFromStack(ActionBuilder &a, const std::string &what)
{
    // Arguments go last first: [value, what, name, 3].
    a.push({std::string(what)});
    a.push({std::string("korvelShimEvent"), int32_t(3)});
    pushExternalInterface(a);
    a.push({std::string("call")});
    a.op(ActCallMethod);
    a.op(ActPop);
}

// Pushes "frame + 1" for a 0-based frame held in a variable.
void pushFramePlusOne(ActionBuilder &a, const std::string &var)
{
    a.getVariable(var);
    a.op(ActToNumber);
    a.push({int32_t(1)});
    a.op(ActAdd2);
}

// Pushes eval(var) as a clip reference: the target path held in a variable.
void pushTarget(ActionBuilder &a, const std::string &var)
{
    a.getVariable(var);
    a.op(ActGetVariable);
}

ActionBuilder callFrameBody(const std::string &targetVar, const std::string &frameVar)
{
    // call(target + ":" + (frame + 1))
    ActionBuilder b;
    b.getVariable(targetVar);
    b.push({std::string(":")});
    b.op(ActAdd2);
    pushFramePlusOne(b, frameVar);
    b.op(ActAdd2);
    b.call();
    return b;
}

ActionBuilder gotoFrameBody(const std::string &targetVar, const std::string &frameVar)
{
    // eval(target).gotoAndStop(frame + 1)
    ActionBuilder b;
    pushFramePlusOne(b, frameVar);
    b.push({int32_t(1)});
    pushTarget(b, targetVar);
    b.push({std::string("gotoAndStop")});
    b.op(ActCallMethod);
    b.op(ActPop);
    return b;
}

ActionBuilder loadMovieBody(const std::string &urlVar, const std::string &levelVar)
{
    // loadMovieNum(url, level)
    ActionBuilder b;
    b.getVariable(urlVar);
    b.push({std::string("_level")});
    b.getVariable(levelVar);
    b.op(ActToInteger);
    b.op(ActAdd2);
    b.getUrl2(0, false, false);
    return b;
}

} // namespace

std::vector<uint8_t> buildShim(int widthPx, int heightPx, double fps)
{
    Movie movie;
    movie.version = 8;
    movie.frameSize = Rect{0, widthPx * 20, 0, heightPx * 20};
    movie.frameRate = fps;
    movie.timeline.add(TagFileAttributes, fileAttributes(true));

    ActionBuilder a;

    // SetVariable(p, v): set(p, v)
    {
        ActionBuilder b;
        b.getVariable("p");
        b.getVariable("v");
        b.op(ActSetVariable);
        addCallback(a, "SetVariable", {"p", "v"}, b);
    }
    // GetVariable(p): return eval(p)
    {
        ActionBuilder b;
        b.getVariable("p");
        b.op(ActGetVariable);
        b.op(ActReturn);
        addCallback(a, "GetVariable", {"p"}, b);
    }
    // KorvelGet(p): "=" + eval(p) as text, or undefined when the variable does not exist.
    // The mark keeps empty texts apart from what the player's conversions make of them.
    {
        ActionBuilder b;
        b.push({std::string("v")});
        b.getVariable("p");
        b.op(ActGetVariable);
        b.op(ActDefineLocal);
        b.getVariable("v");
        b.push({Undefined{}});
        b.op(ActStrictEquals);
        b.ifTrue("none");
        b.push({std::string("=")});
        b.getVariable("v");
        b.op(ActToString);
        b.op(ActStringAdd);
        b.op(ActReturn);
        b.label("none");
        b.push({Undefined{}});
        b.op(ActReturn);
        addCallback(a, "KorvelGet", {"p"}, b);
    }
    // KorvelSetMarked(p, m): set(p, m.substr(1)). Ruffle passes a text from the page that
    // is empty or only blanks as null (which a bound text field shows as "null"); such
    // values come marked with a leading "=".
    {
        ActionBuilder b;
        b.getVariable("p");
        b.push({int32_t(1), int32_t(1)});
        b.getVariable("m");
        b.push({std::string("substr")});
        b.op(ActCallMethod);
        b.op(ActSetVariable);
        addCallback(a, "KorvelSetMarked", {"p", "m"}, b);
    }
    addCallback(a, "TCallFrame", {"t", "f"}, callFrameBody("t", "f"));
    addCallback(a, "TGotoFrame", {"t", "f"}, gotoFrameBody("t", "f"));
    addCallback(a, "LoadMovieNum", {"u", "n"}, loadMovieBody("u", "n"));

    // KorvelSet(pairs): pairs = [path, value, path, value, ...], set in order. The tight
    // loop keeps everything in registers (r1 pairs, r2 index, r3 length).
    {
        ActionBuilder b;
        b.push({Register{1}, std::string("length")});
        b.op(ActGetMember);
        b.storeRegister(3);
        b.op(ActPop);
        b.push({int32_t(0)});
        b.storeRegister(2);
        b.op(ActPop);
        // while (r2 < r3): a do-while whose test reuses the stored index (12 actions a write).
        b.push({Register{2}, Register{3}});
        b.op(ActLess2);
        b.op(ActNot);
        b.ifTrue("end");
        b.label("loop");
        b.push({Register{1}, Register{2}});
        b.op(ActGetMember);
        b.push({Register{1}, Register{2}});
        b.op(ActIncrement);
        b.op(ActGetMember);
        b.op(ActSetVariable);
        b.push({Register{2}, int32_t(2)});
        b.op(ActAdd2);
        b.storeRegister(2);
        b.push({Register{3}});
        b.op(ActLess2);
        b.ifTrue("loop");
        b.label("end");
        a.defineFunction2("", {"pairs"}, 4, b);
        a.push({Null{}, std::string("KorvelSet"), int32_t(3)});
        pushExternalInterface(a);
        a.push({std::string("addCallback")});
        a.op(ActCallMethod);
        a.op(ActPop);
    }

    // Mark the shim so that the page can tell it from the schema movie.
    a.setVariable("korvelShim", int32_t(1));
    a.setVariable("korvelWait", int32_t(0));
    // The anchor level first (see buildAnchor); the schema movie follows once the anchor's
    // level is there. The player makes the level's clip, and gives it its place in the
    // execution list, when it is asked to load into it: its movie may come later.
    a.loadMovieNum(AnchorFile, AnchorLevel);
    const std::string anchorLevel = "_level" + std::to_string(AnchorLevel);
    // Loading the schema movie over ourselves, once: reports that the callbacks are
    // there, stops the timer below and marks the start in _global, which outlives us.
    const auto loadSchema = [](ActionBuilder &w) {
        w.push({std::string("_global")});
        w.op(ActGetVariable);
        w.push({std::string("korvelStarted"), int32_t(1)});
        w.op(ActSetMember);
        w.getVariable("korvelTimer");
        w.push({int32_t(1), std::string("clearInterval")});
        w.op(ActCallFunction);
        w.op(ActPop);
        w.getVariable("movie");
        notifyFromStack(w, "start");
        w.getVariable("movie");
        w.push({std::string("_level0")});
        w.getUrl2(0, false, false);
    };
    // Pushes whether the schema movie was started already.
    const auto pushStarted = [](ActionBuilder &w) {
        w.push({std::string("_global")});
        w.op(ActGetVariable);
        w.push({std::string("korvelStarted")});
        w.op(ActGetMember);
    };
    // A timer looks for the anchor every 10 ms: the page plays a few frames a second,
    // and waiting for the next frame cost a third of a second at each step of the start.
    {
        ActionBuilder t;
        pushStarted(t);
        t.ifTrue("done");
        t.getVariable(anchorLevel);
        t.op(ActNot);
        t.ifTrue("done");
        loadSchema(t);
        t.label("done");
        a.defineFunction("korvelTick", {}, t);
        a.push({std::string("korvelTimer"), int32_t(10)});
        a.getVariable("korvelTick");
        a.push({int32_t(2), std::string("setInterval")});
        a.op(ActCallFunction);
        a.op(ActSetVariable);
    }
    movie.timeline.add(TagDoAction, doAction(a.bytes()));
    movie.timeline.showFrame();

    // Frame 2, for a player whose timers do not run: wait for the anchor (at most 30
    // frames, a few seconds at the frame rates the page plays at: a page without it still
    // shows its movie), then load the schema movie over ourselves.
    {
        ActionBuilder w;
        pushStarted(w);
        w.ifTrue("stop");
        w.push({std::string("korvelWait")});
        w.getVariable("korvelWait");
        w.push({int32_t(1)});
        w.op(ActAdd2);
        w.op(ActSetVariable);
        w.getVariable(anchorLevel);
        w.ifTrue("load");
        w.push({int32_t(30)});
        w.getVariable("korvelWait");
        w.op(ActLess2);
        w.ifTrue("load");
        w.jump("end");
        w.label("load");
        loadSchema(w);
        w.label("stop");
        w.op(ActStop);
        w.label("end");
        movie.timeline.add(TagDoAction, doAction(w.bytes()));
        movie.timeline.showFrame();
    }
    // Frame 3: back to frame 2.
    {
        ActionBuilder loop;
        loop.gotoFrame(1);
        loop.op(ActPlay);
        movie.timeline.add(TagDoAction, doAction(loop.bytes()));
        movie.timeline.showFrame();
    }
    return movie.serialize();
}

std::vector<uint8_t> buildAnchor()
{
    Movie movie;
    movie.version = 8;
    movie.frameSize = Rect{0, 20, 0, 20};
    movie.frameRate = 1.0;
    movie.timeline.add(TagFileAttributes, fileAttributes(false));
    ActionBuilder a;
    a.setVariable("korvelAnchor", int32_t(1));
    a.op(ActStop);
    movie.timeline.add(TagDoAction, doAction(a.bytes()));
    movie.timeline.showFrame();
    return movie.serialize();
}

} // namespace swf
