/*
 * Keeps the status entries announced by movie elements whose last path segment starts with '#',
 * sends the server a subscription each time a new entry is created, and writes the server's 'u'
 * updates into the movie. announceStatusElement creates or re-binds entries and pushes their known
 * values at once. handleMessage stores update values in every matching entry and calls pushStatus,
 * which writes only for entries that are current or held. levelLoaded, levelHeld and levelDropped
 * set those flags or remove entries, and the last removal sends 'u','a'.
 */
#include "link/SystemStatusUnit.h"

#include "app/ClientLog.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"
#include "schema/FlashNaming.h"
#include "schema/MoviePlayer.h"

namespace {

// Name slots per Clients entry. An 'l' update fills the first `count` slots and pads the rest with
// empty names.
constexpr int ClientSlots = 256;

// "2A" -> number 2, side A; anything else than digits followed by one letter fails.
bool numberAndSide(QStringView text, int &number, bool &sideA)
{
    // Any final letter other than an upper-case 'A' counts as side B. "12B" and "3C" both give
    // sideA false, with numbers 12 and 3.
    if (text.size() < 2 || !text.back().isLetter())
        return false;
    const auto n = FlashNaming::toInt(text.chopped(1));
    if (!n || *n < 0 || !text[0].isDigit())
        return false;
    number = *n;
    sideA = text.back() == u'A';
    return true;
}

} // namespace

SystemStatus::SystemStatus(ClientLog &log) : m_log(log) {}

void SystemStatus::subscribe(char family)
{
    // Without a sender nothing is sent, but the caller still adds the entry. A later announcement
    // of the same element therefore finds it and does not subscribe again.
    if (m_sender)
        m_sender->sendPackage(MessageWriter{'s', 'r', family});
}

void SystemStatus::set(const QString &path, const char *suffix, const QString &value)
{
    // An empty path means that element of the entry was never announced, so that value is not
    // written.
    if (m_player && !path.isEmpty())
        m_player->setVariable(path + QLatin1String(suffix), value);
}

StatusEntry &SystemStatus::add(StatusEntry::Kind kind, int level)
{
    StatusEntry e;
    e.kind = kind;
    e.level = uint8_t(level);
    // The 256 empty names keep the slot lookup in announceStatusElement in range before any 'l'
    // update arrives.
    if (kind == StatusEntry::Clients) {
        for (int i = 0; i < ClientSlots; ++i)
            e.clientNames.append(QString());
    }
    m_entries.push_back(std::move(e));
    // The reference points into the vector and is valid only until the next push_back.
    return m_entries.back();
}

bool SystemStatus::announceStatusElement(const QString &path)
{
    const auto level = FlashNaming::levelOf(path);
    if (!level) {
        m_log.log(0, QStringLiteral("EXCEPT #s01 status element without a level number: ") + path);
        return false;
    }
    const int L = *level;
    // Example: "a.#2A.#IP" gives tag "#IP" and qualifier "#2A", which becomes "2A" below. Without
    // a dot the whole path is the tag and the qualifier stays empty.
    const qsizetype lastDot = path.lastIndexOf(u'.');
    const QStringView tag = QStringView(path).mid(lastDot + 1);
    QStringView qualifier;
    if (lastDot > 0) {
        const qsizetype prevDot = path.lastIndexOf(u'.', lastDot - 1);
        qualifier = QStringView(path).mid(prevDot + 1, lastDot - prevDot - 1);
    }
    if (qualifier.startsWith(u'#'))
        qualifier = qualifier.mid(1);

    bool matched = false;
    // Every branch first re-binds the path on matching entries and writes their current value.
    // Only when nothing matched does it create an entry and subscribe.
    if (tag == u"#IP") {
        int number = 0;
        bool sideA = true;
        if (qualifier == u"client") {
            for (auto &e : m_entries) {
                if (e.kind == StatusEntry::Clients && e.onLevel(L)) {
                    e.countPath = path;
                    set(path, ".val.vv", QString::number(e.clientCount));
                    matched = true;
                }
            }
            if (!matched) {
                add(StatusEntry::Clients, L).countPath = path;
                subscribe('l');
            }
        } else if (qualifier.size() >= 2 && qualifier[0] == u'L' && qualifier[1].isDigit()) {
            const auto d = FlashNaming::toInt(qualifier.mid(1));
            for (auto &e : m_entries) {
                if (e.kind == StatusEntry::Clients && e.onLevel(L)) {
                    e.namePath = path;
                    const QString name = d && *d >= 0 && *d < ClientSlots ? e.clientNames.at(*d) : QString();
                    set(path, ".val.vv", name);
                }
            }
        } else if (numberAndSide(qualifier, number, sideA)) {
            // Concentrators match on number and side only. An element on another level re-binds
            // the existing entry instead of adding one.
            for (auto &e : m_entries) {
                if (e.kind == StatusEntry::Concentrator && e.number == uint8_t(number) && e.sideA == sideA) {
                    e.addressPath = path;
                    set(path, ".val.vv", e.address);
                    matched = true;
                }
            }
            if (!matched) {
                StatusEntry &e = add(StatusEntry::Concentrator, L);
                e.number = uint8_t(number);
                e.sideA = sideA;
                e.addressPath = path;
                subscribe('c');
            }
        }
    } else if ((tag == u"#IP1" || tag == u"#IP2") && (qualifier == u"SA" || qualifier == u"SB")) {
        const bool first = tag == u"#IP1";
        const bool sideA = qualifier == u"SA";
        for (auto &e : m_entries) {
            if (e.kind == StatusEntry::Server && e.sideA == sideA && e.onLevel(L)) {
                (first ? e.firstAddressPath : e.secondAddressPath) = path;
                set(path, ".val.vv", first ? e.firstAddress : e.secondAddress);
                matched = true;
            }
        }
        if (!matched) {
            StatusEntry &e = add(StatusEntry::Server, L);
            e.sideA = sideA;
            (first ? e.firstAddressPath : e.secondAddressPath) = path;
            subscribe('s');
        }
    } else if (tag == u"#SA" || tag == u"#SB") {
        const bool sideA = tag == u"#SA";
        for (auto &e : m_entries) {
            if (e.kind == StatusEntry::Server && e.sideA == sideA && e.onLevel(L)) {
                e.statePath = path;
                set(path, ".set.s3xx", QString::number(e.state));
                matched = true;
            }
        }
        if (!matched) {
            StatusEntry &e = add(StatusEntry::Server, L);
            e.sideA = sideA;
            e.statePath = path;
            subscribe('s');
        }
    } else if (tag == u"#MuxPos") {
        for (auto &e : m_entries) {
            if (e.kind == StatusEntry::Multiplexer && e.onLevel(L)) {
                e.positionPath = path;
                set(path, ".set.s3xx", QString::number(e.position));
                matched = true;
            }
        }
        if (!matched) {
            add(StatusEntry::Multiplexer, L).positionPath = path;
            subscribe('m');
        }
    } else if (tag.size() >= 3 && tag[0] == u'#' && tag[1].isDigit()) {
        int number = 0;
        bool sideA = true;
        if (numberAndSide(tag.mid(1), number, sideA)) {
            for (auto &e : m_entries) {
                if (e.kind == StatusEntry::Concentrator && e.number == uint8_t(number) && e.sideA == sideA) {
                    e.statePath = path;
                    set(path, ".set.s3xx", QString::number(e.state));
                    matched = true;
                }
            }
            if (!matched) {
                StatusEntry &e = add(StatusEntry::Concentrator, L);
                e.number = uint8_t(number);
                e.sideA = sideA;
                e.statePath = path;
                subscribe('c');
            }
        }
    }
    // A path with a level but an unknown tag or qualifier is still accepted and changes nothing.
    return true;
}

void SystemStatus::handleMessage(MessageReader &r)
{
    // Only the 'u' sub-type is handled. Any other sub-type leaves the reader where it stopped.
    if (r.readChar() != 'u')
        return;
    const char family = r.readChar();
    switch (family) {
    case 'c': {
        // A side byte of 0 means side A, any other value side B.
        const bool sideA = r.readByte() == 0;
        const uint8_t number = r.readByte();
        const char what = r.readChar();
        QString address;
        uint8_t state = 0;
        // An unknown item letter returns before any entry is touched, leaving the rest of the
        // message unread.
        if (what == 'i')
            address = r.readString();
        else if (what == 's')
            state = r.readByte();
        else
            return;
        for (auto &e : m_entries) {
            if (e.kind != StatusEntry::Concentrator || e.sideA != sideA || e.number != number)
                continue;
            if (what == 'i')
                e.address = address;
            else
                e.state = state;
            pushStatus(e);
        }
        break;
    }
    case 's': {
        const bool sideA = r.readByte() == 0;
        // The server number byte is read past: server entries match by side only.
        r.readByte();
        const char what = r.readChar();
        QString first, second;
        uint8_t state = 0;
        if (what == 'i') {
            first = r.readString();
            second = r.readString();
        } else if (what == 's') {
            state = r.readByte();
        } else {
            return;
        }
        for (auto &e : m_entries) {
            if (e.kind != StatusEntry::Server || e.sideA != sideA)
                continue;
            if (what == 'i') {
                e.firstAddress = first;
                e.secondAddress = second;
            } else {
                e.state = state;
            }
            pushStatus(e);
        }
        break;
    }
    case 'm': {
        // A single position is stored in every multiplexer entry, whatever its level.
        r.readByte();
        const uint8_t position = r.readByte();
        for (auto &e : m_entries) {
            if (e.kind == StatusEntry::Multiplexer) {
                e.position = position;
                pushStatus(e);
            }
        }
        break;
    }
    case 'l': {
        // At most 255 names are read. The list is padded to 256, so slot lookups stay in range.
        const uint8_t count = r.readByte();
        QStringList names;
        names.reserve(ClientSlots);
        for (int i = 0; i < count; ++i)
            names.append(r.readString());
        while (names.size() < ClientSlots)
            names.append(QString());
        for (auto &e : m_entries) {
            if (e.kind == StatusEntry::Clients) {
                e.clientCount = count;
                e.clientNames = names;
                pushStatus(e);
            }
        }
        break;
    }
    default:
        break;
    }
}

void SystemStatus::pushStatus(const StatusEntry &e)
{
    // Entries that are neither current nor held still keep the new values. levelLoaded pushes them
    // when their level is loaded.
    if (!e.current && !e.held)
        return;
    switch (e.kind) {
    case StatusEntry::Concentrator:
        set(e.statePath, ".set.s3xx", QString::number(e.state));
        set(e.addressPath, ".val.vv", e.address);
        break;
    case StatusEntry::Multiplexer:
        set(e.positionPath, ".set.s3xx", QString::number(e.position));
        break;
    case StatusEntry::Server:
        set(e.statePath, ".set.s3xx", QString::number(e.state));
        set(e.firstAddressPath, ".val.vv", e.firstAddress);
        set(e.secondAddressPath, ".val.vv", e.secondAddress);
        break;
    // Only the count is written. Client names reach the movie only when an "L<n>" element is
    // announced.
    case StatusEntry::Clients:
        set(e.countPath, ".val.vv", QString::number(e.clientCount));
        break;
    }
}

void SystemStatus::levelLoaded(int level)
{
    for (auto &e : m_entries) {
        // Every entry's current flag is recomputed, so entries on other levels stop being current.
        // Held entries keep receiving pushes.
        e.current = e.onLevel(level);
        if (e.current)
            pushStatus(e);
    }
}

void SystemStatus::levelHeld(int level)
{
    for (auto &e : m_entries) {
        // The held flag is never cleared here. Such entries keep pushing until their level is
        // dropped.
        if (e.onLevel(level))
            e.held = true;
    }
}

void SystemStatus::levelDropped(int level)
{
    // Removes every entry on the level, held ones included. When the list becomes empty, 'u','a'
    // is sent once.
    std::erase_if(m_entries, [level](const StatusEntry &e) { return e.onLevel(level); });
    if (m_entries.empty() && m_sender)
        m_sender->sendPackage(MessageWriter{'u', 'a'});
}
