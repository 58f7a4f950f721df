#pragma once

// An assembler for AVM1 (ActionScript 1/2) action records as DoAction, DoInitAction and
// button actions carry them. Values are pushed with push(); operators are plain
// one-byte actions; jumps go to named labels resolved when the bytes are taken.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace swf {

struct Null {};
struct Undefined {};
struct Register { uint8_t index; };
using Value = std::variant<std::string, double, int32_t, bool, Null, Undefined, Register>;

enum ActionCode : uint8_t {
    ActNextFrame = 0x04, ActPrevFrame = 0x05, ActPlay = 0x06, ActStop = 0x07,
    ActAdd = 0x0A, ActSubtract = 0x0B, ActMultiply = 0x0C, ActDivide = 0x0D,
    ActNot = 0x12, ActPop = 0x17, ActToInteger = 0x18,
    ActGetVariable = 0x1C, ActSetVariable = 0x1D, ActSetTarget2 = 0x20, ActStringAdd = 0x21,
    ActGetProperty = 0x22, ActSetProperty = 0x23, ActTrace = 0x26,
    ActDefineLocal = 0x3C, ActCallFunction = 0x3D, ActReturn = 0x3E, ActModulo = 0x3F,
    ActNewObject = 0x40, ActDefineLocal2 = 0x41, ActInitArray = 0x42, ActInitObject = 0x43,
    ActTypeOf = 0x44, ActTargetPath = 0x45, ActAdd2 = 0x47, ActLess2 = 0x48, ActEquals2 = 0x49,
    ActToNumber = 0x4A, ActToString = 0x4B, ActPushDuplicate = 0x4C, ActStackSwap = 0x4D,
    ActGetMember = 0x4E, ActSetMember = 0x4F, ActIncrement = 0x50, ActDecrement = 0x51,
    ActCallMethod = 0x52, ActNewMethod = 0x53, ActBitAnd = 0x60, ActBitOr = 0x61,
    ActStrictEquals = 0x66, ActGreater = 0x67,
    // Records with a payload.
    ActGotoFrame = 0x81, ActGetURL = 0x83, ActStoreRegister = 0x87, ActConstantPool = 0x88,
    ActSetTarget = 0x8B, ActGotoLabel = 0x8C, ActDefineFunction2 = 0x8E, ActPush = 0x96,
    ActJump = 0x99, ActGetURL2 = 0x9A, ActDefineFunction = 0x9B, ActIf = 0x9D, ActCall = 0x9E,
    ActGotoFrame2 = 0x9F,
};

class ActionBuilder
{
public:
    void push(std::initializer_list<Value> values);
    void push(const std::vector<Value> &values);
    void op(ActionCode code) { m_code.push_back(code); }

    void getVariable(const std::string &name) { push({name}); op(ActGetVariable); }
    // Pops value then name: set(name, value) with the value already on the stack.
    void setVariableFromStack(const std::string &name);
    void setVariable(const std::string &name, const Value &value);

    void gotoFrame(uint16_t zeroBasedFrame);
    void gotoLabel(const std::string &label);
    void setTarget(const std::string &target);
    void getUrl(const std::string &url, const std::string &target);
    // Method bits: 0 none, 1 GET, 2 POST; loadTarget: the target is a clip path.
    void getUrl2(uint8_t method, bool loadTarget, bool loadVariables);
    void gotoFrame2(bool play);
    void storeRegister(uint8_t index);
    void call() { record(ActCall, {}); }

    // fscommand with literal texts: GetURL "FSCommand:" + command, target = argument.
    void fscommand(const std::string &command, const std::string &argument);
    // fscommand whose argument is on the stack: push the URL first, then the argument.
    void fscommandFromStack(const std::string &command);
    // loadMovieNum(url, level).
    void loadMovieNum(const std::string &url, int level);

    // obj.method(args...): args are pushed here in reverse as AVM1 expects; the object
    // is produced by the callback (for example getVariable("this")).
    template <typename ObjectFn>
    void callMethod(const std::string &method, const std::vector<Value> &args, ObjectFn object)
    {
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            push({*it});
        push({int32_t(args.size())});
        object();
        push({method});
        op(ActCallMethod);
    }
    void callFunction(const std::string &name, const std::vector<Value> &args);

    // function name(params) { body } (DefineFunction, version 5 form). With an empty
    // name the function object is left on the stack.
    void defineFunction(const std::string &name, const std::vector<std::string> &params,
                        const ActionBuilder &body);

    // function name(params) with registers (DefineFunction2): params[i] lives in register
    // i + 1; `this`, `arguments` and `super` are suppressed. registers: how many in all.
    void defineFunction2(const std::string &name, const std::vector<std::string> &params, uint8_t registers,
                         const ActionBuilder &body);

    void label(const std::string &name);
    void jump(const std::string &label);
    void ifTrue(const std::string &label);

    void append(const ActionBuilder &other); // labels of other must not clash
    bool empty() const { return m_code.empty(); }
    // The records followed by the action end flag.
    std::vector<uint8_t> bytes() const;
    // The records without the end flag (function bodies).
    std::vector<uint8_t> records() const;

private:
    void record(uint8_t code, const std::vector<uint8_t> &payload);

    std::vector<uint8_t> m_code;
    std::map<std::string, size_t> m_labels;
    std::vector<std::pair<size_t, std::string>> m_fixups; // position of the s16 offset
};

} // namespace swf
