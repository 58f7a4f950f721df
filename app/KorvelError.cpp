/*
 * Records and logs where errors come from. KorvelError captures the call stack when it is
 * constructed, which is at the throw site. logCurrentException, called while an exception is being
 * handled, logs at most ten stack lines and then "type: message", all at the critical level. Stack
 * capture, symbol lookup and demangling exist only on glibc and Apple platforms; elsewhere the
 * stack lists are empty and type names stay mangled.
 */
#include "app/KorvelError.h"

#include "app/ClientLog.h"

#include <exception>
#include <typeinfo>

#if defined(__GLIBC__) || defined(__APPLE__)
#define KORVEL_HAVE_BACKTRACE 1
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <cstdlib>
#endif

namespace {
constexpr int kLoggedStackLines = 10;

#ifdef KORVEL_HAVE_BACKTRACE
// One stack entry: the function (demangled) and offset where the symbol is known, and
// the module with the offset inside it (for addr2line) in any case.
QString describeFrame(int number, void *address)
{
    Dl_info info{};
    QString function = QStringLiteral("??");
    QString module = QStringLiteral("??");
    if (dladdr(address, &info)) {
        if (info.dli_sname) {
            // dli_saddr is the start of the nearest symbol, so the offset is the distance into
            // that function.
            function = demangledTypeName(info.dli_sname);
            function += QStringLiteral("+0x%1").arg(quintptr(address) - quintptr(info.dli_saddr), 0, 16);
        }
        if (info.dli_fname) {
            QString path = QString::fromLocal8Bit(info.dli_fname);
            // Only the file name of the module is kept. The offset from its load base is what
            // addr2line needs.
            module = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            module += QStringLiteral("+0x%1").arg(quintptr(address) - quintptr(info.dli_fbase), 0, 16);
        }
    } else {
        module = QStringLiteral("0x%1").arg(quintptr(address), 0, 16);
    }
    return QStringLiteral("#%1 %2 (%3)").arg(number).arg(function, module);
}

QStringList describeFrames(void *const *frames, int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << describeFrame(i, frames[i]);
    return lines;
}
#endif
} // namespace

QString demangledTypeName(const char *mangled)
{
    if (!mangled)
        return QStringLiteral("unknown");
#ifdef KORVEL_HAVE_BACKTRACE
    int status = 0;
    // The demangler allocates with malloc, hence the matching free. On failure the mangled name is
    // returned as it is.
    char *name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status == 0 && name) {
        const QString out = QString::fromLatin1(name);
        std::free(name);
        return out;
    }
    std::free(name);
#endif
    return QString::fromLatin1(mangled);
}

// noinline keeps the constructor as its own frame, which the skip of two in recordStack counts on.
__attribute__((noinline)) KorvelError::KorvelError(const std::string &what) : std::runtime_error(what)
{
    recordStack();
}

__attribute__((noinline)) KorvelError::KorvelError(const QString &what) : std::runtime_error(what.toStdString())
{
    recordStack();
}

__attribute__((noinline)) void KorvelError::recordStack()
{
#ifdef KORVEL_HAVE_BACKTRACE
    constexpr int skip = 2; // this function and the constructor
    void *frames[MaxFrames + skip];
    const int n = backtrace(frames, MaxFrames + skip);
    // Drops recordStack and the constructor, keeping at most MaxFrames frames from the caller
    // onward.
    for (int i = skip; i < n; ++i)
        m_frames[m_frameCount++] = frames[i];
#endif
}

QStringList KorvelError::stackLines() const
{
#ifdef KORVEL_HAVE_BACKTRACE
    return describeFrames(m_frames, m_frameCount);
#else
    return {};
#endif
}

__attribute__((noinline)) QStringList currentStackLines(int skip)
{
#ifdef KORVEL_HAVE_BACKTRACE
    constexpr int max = 64;
    void *frames[max];
    const int n = backtrace(frames, max);
    // With skip 1, first is 2, which drops this function and logCurrentException. qMin keeps first
    // within the captured frames.
    const int first = qMin(n, 1 + qMax(0, skip)); // frame 0 is this function
    return describeFrames(frames + first, n - first);
#else
    Q_UNUSED(skip);
    return {};
#endif
}

void logCurrentException(ClientLog &log)
{
    try {
        QStringList stack;
        QString className;
        QString message;
        const std::exception_ptr current = std::current_exception();
        // Called outside a handler, nothing is logged.
        if (!current)
            return;
        try {
            // Rethrowing is how the exception's type is found. Only a KorvelError carries the
            // stack of its throw site; the others get the handler's stack.
            std::rethrow_exception(current);
        } catch (const KorvelError &e) {
            stack = e.stackLines();
            className = demangledTypeName(typeid(e).name());
            message = QString::fromUtf8(e.what());
        } catch (const std::exception &e) {
            stack = currentStackLines(1);
            className = demangledTypeName(typeid(e).name());
            message = QString::fromUtf8(e.what());
        } catch (...) {
            stack = currentStackLines(1);
#ifdef KORVEL_HAVE_BACKTRACE
            // An unknown exception has no message, so its line ends in ": ".
            const std::type_info *type = abi::__cxa_current_exception_type();
            className = type ? demangledTypeName(type->name()) : QStringLiteral("unknown");
#else
            className = QStringLiteral("unknown");
#endif
        }
        for (int i = 0; i < stack.size() && i < kLoggedStackLines; ++i)
            log.log(ClientLog::Critical, stack.at(i));
        log.log(ClientLog::Critical, className + QStringLiteral(": ") + message);
    } catch (...) {
        // Logging an error never raises another.
    }
}
