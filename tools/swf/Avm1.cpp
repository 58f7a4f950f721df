/*
 * Compiles AVM1 action records into a byte vector, with the helpers each emitting one or more
 * records through record(). Jumps are written with zero offsets and remembered in m_fixups, and
 * labels map names to byte offsets in m_labels. records() patches a copy of the code once every
 * label is known, so labels may be defined after the jumps that use them. Function bodies and
 * appended builders are resolved first and then copied in, and bytes() adds the final zero byte.
 */
#include "tools/swf/Avm1.h"

#include <cstring>
#include <stdexcept>

namespace swf {

// Codes of 0x80 and above carry a 16-bit little-endian length and then the payload. Lower codes
// are a single byte, and any payload passed with them is dropped.
void ActionBuilder::record(uint8_t code, const std::vector<uint8_t> &payload)
{
    m_code.push_back(code);
    if (code >= 0x80) {
        if (payload.size() > 0xFFFF)
            throw std::runtime_error("action record too long");
        m_code.push_back(uint8_t(payload.size()));
        m_code.push_back(uint8_t(payload.size() >> 8));
        m_code.insert(m_code.end(), payload.begin(), payload.end());
    }
}

// Strings are stored zero-terminated, so an embedded zero byte would cut the string short.
static void putString(std::vector<uint8_t> &out, const std::string &s)
{
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

// Each value gets a one-byte type tag and then its data: 0 string, 6 double, 7 int32, 5 bool, 2
// null, 3 undefined, 4 register index. All the values go into one push record.
void ActionBuilder::push(const std::vector<Value> &values)
{
    std::vector<uint8_t> p;
    for (const Value &v : values) {
        if (const auto *s = std::get_if<std::string>(&v)) {
            p.push_back(0);
            putString(p, *s);
        } else if (const auto *d = std::get_if<double>(&v)) {
            // AVM1 doubles: the high 32 bits first, each half little-endian.
            uint64_t bits;
            // For example, 1.0 has the bits 0x3FF0000000000000 and is written as 00 00 F0 3F 00 00
            // 00 00.
            std::memcpy(&bits, d, sizeof bits);
            p.push_back(6);
            for (int i = 4; i < 8; ++i) p.push_back(uint8_t(bits >> (8 * i)));
            for (int i = 0; i < 4; ++i) p.push_back(uint8_t(bits >> (8 * i)));
        } else if (const auto *i = std::get_if<int32_t>(&v)) {
            p.push_back(7);
            for (int k = 0; k < 4; ++k) p.push_back(uint8_t(uint32_t(*i) >> (8 * k)));
        } else if (const auto *b = std::get_if<bool>(&v)) {
            p.push_back(5);
            p.push_back(*b ? 1 : 0);
        } else if (std::holds_alternative<Null>(v)) {
            p.push_back(2);
        } else if (std::holds_alternative<Undefined>(v)) {
            p.push_back(3);
        } else if (const auto *r = std::get_if<Register>(&v)) {
            p.push_back(4);
            p.push_back(r->index);
        }
    }
    record(ActPush, p);
}

void ActionBuilder::push(std::initializer_list<Value> values)
{
    push(std::vector<Value>(values));
}

void ActionBuilder::setVariableFromStack(const std::string &name)
{
    // The value must already be on the stack. Pushing the name and swapping puts the name below
    // the value, which is the order set-variable pops them in.
    push({name});
    op(ActStackSwap);
    op(ActSetVariable);
}

void ActionBuilder::setVariable(const std::string &name, const Value &value)
{
    push({Value(name), value});
    op(ActSetVariable);
}

void ActionBuilder::gotoFrame(uint16_t zeroBasedFrame)
{
    // The frame index is stored as two little-endian bytes.
    record(ActGotoFrame, {uint8_t(zeroBasedFrame), uint8_t(zeroBasedFrame >> 8)});
}

void ActionBuilder::gotoLabel(const std::string &label)
{
    std::vector<uint8_t> p;
    putString(p, label);
    record(ActGotoLabel, p);
}

void ActionBuilder::setTarget(const std::string &target)
{
    std::vector<uint8_t> p;
    putString(p, target);
    record(ActSetTarget, p);
}

void ActionBuilder::getUrl(const std::string &url, const std::string &target)
{
    std::vector<uint8_t> p;
    putString(p, url);
    putString(p, target);
    record(ActGetURL, p);
}

void ActionBuilder::getUrl2(uint8_t method, bool loadTarget, bool loadVariables)
{
    // The method goes in the top two bits; for example, method 1 with loadVariables set gives
    // 0x41.
    const uint8_t flags = uint8_t((method & 3) << 6) | (loadTarget ? 0x02 : 0) | (loadVariables ? 0x01 : 0);
    record(ActGetURL2, {flags});
}

void ActionBuilder::gotoFrame2(bool play)
{
    record(ActGotoFrame2, {uint8_t(play ? 1 : 0)});
}

void ActionBuilder::storeRegister(uint8_t index)
{
    record(ActStoreRegister, {index});
}

void ActionBuilder::fscommand(const std::string &command, const std::string &argument)
{
    getUrl("FSCommand:" + command, argument);
}

void ActionBuilder::fscommandFromStack(const std::string &command)
{
    // The argument is on the stack; the URL must lie below it.
    push({"FSCommand:" + command});
    op(ActStackSwap);
    // Method 0 with no flags pops the target (the argument) and the URL below it.
    getUrl2(0, false, false);
}

void ActionBuilder::loadMovieNum(const std::string &url, int level)
{
    // For example, level 2 gives the target string "_level2".
    push({url, "_level" + std::to_string(level)});
    getUrl2(0, false, false);
}

void ActionBuilder::callFunction(const std::string &name, const std::vector<Value> &args)
{
    // Arguments are pushed last first, so the first argument ends up just below the count and the
    // name, which is on top.
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        push({*it});
    push({Value(int32_t(args.size())), Value(name)});
    op(ActCallFunction);
}

void ActionBuilder::defineFunction(const std::string &name, const std::vector<std::string> &params,
                                   const ActionBuilder &body)
{
    // The body's own jumps are resolved here, so they can only reach labels defined inside that
    // body.
    const std::vector<uint8_t> code = body.records();
    if (code.size() > 0xFFFF)
        throw std::runtime_error("function body too long");
    std::vector<uint8_t> p;
    putString(p, name);
    p.push_back(uint8_t(params.size()));
    p.push_back(uint8_t(params.size() >> 8));
    for (const std::string &param : params)
        putString(p, param);
    p.push_back(uint8_t(code.size()));
    p.push_back(uint8_t(code.size() >> 8));
    record(ActDefineFunction, p);
    m_code.insert(m_code.end(), code.begin(), code.end());
}

void ActionBuilder::defineFunction2(const std::string &name, const std::vector<std::string> &params,
                                    uint8_t registers, const ActionBuilder &body)
{
    const std::vector<uint8_t> code = body.records();
    if (code.size() > 0xFFFF)
        throw std::runtime_error("function body too long");
    // Parameter i is put in register i + 1, so the registers must number at least one more than
    // the parameters.
    if (params.size() + 1 > registers)
        throw std::runtime_error("too few registers for the parameters");
    std::vector<uint8_t> p;
    putString(p, name);
    p.push_back(uint8_t(params.size()));
    p.push_back(uint8_t(params.size() >> 8));
    p.push_back(registers);
    p.push_back(0x2A); // suppress super, arguments and this
    p.push_back(0x00);
    for (size_t i = 0; i < params.size(); ++i) {
        p.push_back(uint8_t(i + 1));
        putString(p, params[i]);
    }
    p.push_back(uint8_t(code.size()));
    p.push_back(uint8_t(code.size() >> 8));
    record(ActDefineFunction2, p);
    m_code.insert(m_code.end(), code.begin(), code.end());
}

void ActionBuilder::label(const std::string &name)
{
    // The label marks the offset where the next record will start.
    if (!m_labels.emplace(name, m_code.size()).second)
        throw std::runtime_error("duplicate label " + name);
}

void ActionBuilder::jump(const std::string &label)
{
    record(ActJump, {0, 0});
    // The fixup points at the two zero offset bytes, which are the last bytes of the jump record.
    m_fixups.emplace_back(m_code.size() - 2, label);
}

void ActionBuilder::ifTrue(const std::string &label)
{
    record(ActIf, {0, 0});
    m_fixups.emplace_back(m_code.size() - 2, label);
}

void ActionBuilder::append(const ActionBuilder &other)
{
    const size_t base = m_code.size();
    const std::vector<uint8_t> code = other.records();
    m_code.insert(m_code.end(), code.begin(), code.end());
    // The other builder's jumps are already resolved inside the copied bytes, so only its labels
    // are carried over, shifted by base.
    for (const auto &[name, at] : other.m_labels)
        if (!m_labels.emplace(name, base + at).second)
            throw std::runtime_error("duplicate label " + name);
}

// Patching a copy keeps the builder reusable, and undefined labels are only reported here.
std::vector<uint8_t> ActionBuilder::records() const
{
    std::vector<uint8_t> out = m_code;
    for (const auto &[at, name] : m_fixups) {
        const auto it = m_labels.find(name);
        if (it == m_labels.end())
            throw std::runtime_error("undefined label " + name);
        // The offset is counted from the end of the jump record. For example, offset bytes at 13
        // with a label at 30 give 30 - 15 = 15, and a label at 0 gives -15, stored as F1 FF.
        const long offset = long(it->second) - long(at + 2);
        if (offset < -32768 || offset > 32767)
            throw std::runtime_error("jump too far to " + name);
        out[at] = uint8_t(offset);
        out[at + 1] = uint8_t(uint16_t(offset) >> 8);
    }
    return out;
}

std::vector<uint8_t> ActionBuilder::bytes() const
{
    std::vector<uint8_t> out = records();
    // records() leaves out this closing zero byte, so its output can be used as a function body or
    // appended without ending the action list early.
    out.push_back(0);
    return out;
}

} // namespace swf
