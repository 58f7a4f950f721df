#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <string>

class ClientLog;

// Base class of the client's own errors. It records the call stack where it is
// constructed (the throw site), so the application-wide handler can log where the
// failure happened rather than where it was caught. Other exceptions (std::exception
// descendants from the standard or Qt, anything else) are logged with the stack at the
// catch site.
class KorvelError : public std::runtime_error
{
public:
    explicit KorvelError(const std::string &what);
    explicit KorvelError(const QString &what);

    // The recorded stack, innermost call first, one entry per line
    // ("#0 function+0x1c (module+0x2a3f)"); empty where the platform cannot tell.
    QStringList stackLines() const;

private:
    void recordStack();

    static constexpr int MaxFrames = 32;
    void *m_frames[MaxFrames];
    int m_frameCount = 0;
};

// The stack of the calling code, innermost first, leaving out `skip` frames above the
// caller. Same line format as KorvelError::stackLines().
QStringList currentStackLines(int skip = 0);

// The demangled name of a type as the compiler records it ("std::runtime_error").
QString demangledTypeName(const char *mangled);

// Logs the exception being handled: to be called inside a catch block. Writes at the
// critical level up to 10 lines of its call stack, then "<class name>: <message>".
// Never raises.
void logCurrentException(ClientLog &log);
