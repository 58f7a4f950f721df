/*
 * Turns a plant description in JSON into a SimPlant and writes one back. fromJson reads the
 * sections in a fixed order through JsonIn, which reports every type, range or missing-key problem
 * with the member's path instead of stopping at the first. Later sections are checked against
 * lists read earlier, and a final pass checks the references that cross sections. A plant comes
 * back only when no error was recorded, while warnings are always handed out. The lookups at the
 * end scan the lists and return the first match.
 */
#include "sim/SimPlant.h"

#include "link/AnsiCodec.h"
#include "sim/SimPassword.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cmath>
#include <limits>

namespace {

// Reads typed members of JSON objects, collecting one message per problem with the
// path of the member ("users[1].rights.control: expected true or false").
class JsonIn
{
public:
    // Every problem found while reading. Any entry here makes fromJson discard the plant.
    QStringList errors;
    // Non-fatal notes, such as unknown keys or more event type names than clients use.
    QStringList warnings;

    void error(const QString &path, const QString &text) { errors << path + QStringLiteral(": ") + text; }

    // Keys starting with "_" are comments. Others outside `known` are reported as
    // warnings: a newer plant file still loads, a typo shows.
    void checkKeys(const QJsonObject &o, const QString &path, std::initializer_list<const char *> known)
    {
        // Each key is tested against the known names by a plain string comparison; a key in a
        // different case counts as unknown.
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString &k = it.key();
            if (k.startsWith(u'_'))
                continue;
            bool found = false;
            for (const char *n : known)
                if (k == QLatin1String(n)) {
                    found = true;
                    break;
                }
            if (!found)
                warnings << join(path, k) + QStringLiteral(": unknown key ignored");
        }
    }

    // Builds "a.b" member paths. At the root, where the path is empty, just the key.
    static QString join(const QString &path, const QString &key)
    {
        return path.isEmpty() ? key : path + u'.' + key;
    }
    // Appends an array index, for example "users" and 1 give "users[1]".
    static QString at(const QString &path, qsizetype i) { return path + QStringLiteral("[%1]").arg(i); }

    // Like the other readers, this writes `out` only on success and returns false for a missing
    // key, so the caller's default stays in place. The bounds are inclusive and default to the
    // qint32 range.
    bool integer(const QJsonObject &o, const char *key, const QString &path, qint32 &out, bool required = false,
                 qint64 min = std::numeric_limits<qint32>::min(), qint64 max = std::numeric_limits<qint32>::max())
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return missing(path, key, required);
        // Asking for NaN as the default makes a non-number fail the test below. A fraction fails
        // too: 3.5 gives "expected a whole number".
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || std::isnan(d) || d != std::floor(d)) {
            error(join(path, QLatin1String(key)), QStringLiteral("expected a whole number"));
            return false;
        }
        // For example, 70000 against 0..0xFFFF gives "70000 is outside 0..65535".
        if (d < double(min) || d > double(max)) {
            error(join(path, QLatin1String(key)), QStringLiteral("%1 is outside %2..%3").arg(d).arg(min).arg(max));
            return false;
        }
        out = qint32(d);
        return true;
    }
    // Accepts only finite numbers within the float range, so the conversion below cannot turn into
    // an infinity.
    bool number(const QJsonObject &o, const char *key, const QString &path, float &out, bool required = false)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return missing(path, key, required);
        if (!v.isDouble() || !std::isfinite(v.toDouble())
            || std::abs(v.toDouble()) > double(std::numeric_limits<float>::max())) {
            error(join(path, QLatin1String(key)), QStringLiteral("expected a number"));
            return false;
        }
        out = float(v.toDouble());
        return true;
    }

    // Unlike integer(), this has no `required` flag: a missing key is never an error here.
    bool real(const QJsonObject &o, const char *key, const QString &path, double &out, double min, double max)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return false;
        if (!v.isDouble() || !std::isfinite(v.toDouble())) {
            error(join(path, QLatin1String(key)), QStringLiteral("expected a number"));
            return false;
        }
        if (v.toDouble() < min || v.toDouble() > max) {
            error(join(path, QLatin1String(key)), QStringLiteral("%1 is outside %2..%3").arg(v.toDouble()).arg(min).arg(max));
            return false;
        }
        out = v.toDouble();
        return true;
    }

    // Only JSON true or false are accepted; 0 or 1 are reported.
    bool boolean(const QJsonObject &o, const char *key, const QString &path, bool &out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return false;
        if (!v.isBool()) {
            error(join(path, QLatin1String(key)), QStringLiteral("expected true or false"));
            return false;
        }
        out = v.toBool();
        return true;
    }

    // Texts travel as 16-bit length strings; a text that cannot be carried is an error.
    bool text(const QJsonObject &o, const char *key, const QString &path, QString &out, bool required = false)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return missing(path, key, required);
        if (!v.isString()) {
            error(join(path, QLatin1String(key)), QStringLiteral("expected a text"));
            return false;
        }
        // Measured in UTF-16 code units, so a text of 65536 units is rejected.
        if (v.toString().size() > 0xFFFF) {
            error(join(path, QLatin1String(key)), QStringLiteral("text longer than 65535 characters"));
            return false;
        }
        out = v.toString();
        return true;
    }

    // A list of one-line texts.
    bool textList(const QJsonObject &o, const char *key, const QString &path, QStringList &out,
                  bool required = false)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return missing(path, key, required);
        const QString p = join(path, QLatin1String(key));
        if (!v.isArray()) {
            error(p, QStringLiteral("expected a list of texts"));
            return false;
        }
        // Collects into a local list and reports every bad element, but assigns `out` only when
        // all elements were fine, so a partly valid list never replaces the default.
        QStringList list;
        const QJsonArray a = v.toArray();
        bool ok = true;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!a[i].isString()) {
                error(at(p, i), QStringLiteral("expected a text"));
                ok = false;
                continue;
            }
            const QString s = a[i].toString();
            if (s.contains(u'\n') || s.contains(u'\r')) {
                error(at(p, i), QStringLiteral("line breaks are not allowed"));
                ok = false;
                continue;
            }
            list << s;
        }
        if (ok)
            out = list;
        return ok;
    }

    // Returns the nested object for the caller to read with its own path.
    bool object(const QJsonObject &o, const char *key, const QString &path, QJsonObject &out,
                bool required = false)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return missing(path, key, required);
        if (!v.isObject()) {
            error(join(path, QLatin1String(key)), QStringLiteral("expected an object"));
            return false;
        }
        out = v.toObject();
        return true;
    }

    // Array of objects: calls `each` with each element and its path.
    template <typename F>
    void objects(const QJsonObject &o, const char *key, const QString &path, F each)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        const QString p = join(path, QLatin1String(key));
        if (!v.isArray()) {
            error(p, QStringLiteral("expected a list"));
            return;
        }
        // Non-object elements are reported and skipped; the rest are still passed to `each` with
        // their own indexed path.
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!a[i].isObject()) {
                error(at(p, i), QStringLiteral("expected an object"));
                continue;
            }
            each(a[i].toObject(), at(p, i));
        }
    }

private:
    // Returns false whether or not the key was required, so `if (in.x(...))` bodies run only for
    // present, valid members.
    bool missing(const QString &path, const char *key, bool required)
    {
        if (required)
            error(join(path, QLatin1String(key)), QStringLiteral("missing"));
        return false;
    }
};

// Fills only the members present, so texts already in `t` survive. Users use this to lay their own
// texts over the plant's.
void readTexts(JsonIn &in, const QJsonObject &o, const QString &path, SimOperatorTexts &t)
{
    in.checkKeys(o, path, {"stateText0", "stateText3", "digitalDefaultText1", "digitalDefaultText2",
                           "eventTypeNames", "analogTexts"});
    in.text(o, "stateText0", path, t.stateText0);
    in.text(o, "stateText3", path, t.stateText3);
    in.text(o, "digitalDefaultText1", path, t.digitalDefaultText1);
    in.text(o, "digitalDefaultText2", path, t.digitalDefaultText2);
    // The list is still stored when it has more than 20 names; that is only a warning.
    if (in.textList(o, "eventTypeNames", path, t.eventTypeNames) && t.eventTypeNames.size() > 20)
        in.warnings << JsonIn::join(path, QStringLiteral("eventTypeNames"))
                           + QStringLiteral(": %1 names, clients use the first 20").arg(t.eventTypeNames.size());
    // More than five analog texts is an error and the plant fails to load.
    if (in.textList(o, "analogTexts", path, t.analogTexts) && t.analogTexts.size() > 5)
        in.error(JsonIn::join(path, QStringLiteral("analogTexts")), QStringLiteral("at most 5 texts"));
}

// With a base, only the members that differ from it are written, so a user's texts show just their
// own overrides. With nullptr, every member is written. Reading such an override back through
// readTexts over the plant texts gives the same values.
QJsonObject textsJson(const SimOperatorTexts &t, const SimOperatorTexts *base)
{
    QJsonObject o;
    auto put = [&](const char *key, const QString &v, const QString *b) {
        if (!b || v != *b)
            o.insert(QLatin1String(key), v);
    };
    put("stateText0", t.stateText0, base ? &base->stateText0 : nullptr);
    put("stateText3", t.stateText3, base ? &base->stateText3 : nullptr);
    put("digitalDefaultText1", t.digitalDefaultText1, base ? &base->digitalDefaultText1 : nullptr);
    put("digitalDefaultText2", t.digitalDefaultText2, base ? &base->digitalDefaultText2 : nullptr);
    if (!base || t.eventTypeNames != base->eventTypeNames)
        o.insert(QStringLiteral("eventTypeNames"), QJsonArray::fromStringList(t.eventTypeNames));
    if (!base || t.analogTexts != base->analogTexts)
        o.insert(QStringLiteral("analogTexts"), QJsonArray::fromStringList(t.analogTexts));
    return o;
}

// Reads a list of {id, name} objects; an id used twice is reported at its second use and that
// entry is dropped.
void readNamedIds(JsonIn &in, const QJsonObject &root, const char *key, QList<SimNamedId> &out)
{
    QSet<qint32> seen;
    in.objects(root, key, QString(), [&](const QJsonObject &o, const QString &p) {
        in.checkKeys(o, p, {"id", "name"});
        SimNamedId n;
        // A single & instead of && reads both members, so a missing id and a missing name are both
        // reported.
        const bool ok = in.integer(o, "id", p, n.id, true) & in.text(o, "name", p, n.name, true);
        if (!ok)
            return;
        if (seen.contains(n.id)) {
            in.error(p + QStringLiteral(".id"), QStringLiteral("id %1 used twice").arg(n.id));
            return;
        }
        seen.insert(n.id);
        out << n;
    });
}

QJsonArray namedIdsJson(const QList<SimNamedId> &list)
{
    QJsonArray a;
    for (const SimNamedId &n : list)
        a.append(QJsonObject{{QStringLiteral("id"), n.id}, {QStringLiteral("name"), n.name}});
    return a;
}

// Number and name are always required; station and group only when `needPlace` is set. Every other
// member keeps its default when absent.
void readSignalBase(JsonIn &in, const QJsonObject &o, const QString &p, SimSignalBase &s, bool needPlace)
{
    in.integer(o, "number", p, s.number, true);
    in.text(o, "name", p, s.name, true);
    in.integer(o, "station", p, s.station, needPlace);
    in.integer(o, "group", p, s.group, needPlace);
    in.textList(o, "schemas", p, s.schemas);
    in.text(o, "bay", p, s.bay);
    in.text(o, "voltageClass", p, s.voltageClass);
    in.integer(o, "priority", p, s.priority, false, 0, 0xFFFF);
    in.boolean(o, "calculated", p, s.calculated);
    in.boolean(o, "measurementAllowed", p, s.measurementAllowed);
    in.integer(o, "pseudoMode", p, s.pseudoMode, false, 0, 0xFFFF);
    // The range starts at -1, so -1 is accepted besides 0..3600.
    in.real(o, "faultsPerHour", p, s.faultsPerHour, -1, 3600);
    QJsonObject info;
    // The info object is optional, and so is each of its members.
    if (in.object(o, "info", p, info)) {
        const QString ip = p + QStringLiteral(".info");
        in.checkKeys(info, ip, {"protectionType", "nominalCurrent", "saveEvents", "saveInterval", "periodicalSave",
                                "precision", "zeroLevel", "atObject", "atController", "alarm"});
        SimSignalInfo &f = s.info;
        in.text(info, "protectionType", ip, f.protectionType);
        in.number(info, "nominalCurrent", ip, f.nominalCurrent);
        in.boolean(info, "saveEvents", ip, f.saveEvents);
        in.integer(info, "saveInterval", ip, f.saveInterval, false, 0, 0xFFFF);
        in.boolean(info, "periodicalSave", ip, f.periodicalSave);
        in.integer(info, "precision", ip, f.precision, false, -1, 0xFFFF);
        in.number(info, "zeroLevel", ip, f.zeroLevel);
        in.integer(info, "atObject", ip, f.atObject);
        in.integer(info, "atController", ip, f.atController);
        in.boolean(info, "alarm", ip, f.alarm);
    }
}

// Writes every info member, so a plant written and read again keeps defaults as explicit values.
QJsonObject infoJson(const SimSignalInfo &f)
{
    return QJsonObject{{QStringLiteral("protectionType"), f.protectionType},
                       {QStringLiteral("nominalCurrent"), double(f.nominalCurrent)},
                       {QStringLiteral("saveEvents"), f.saveEvents},
                       {QStringLiteral("saveInterval"), f.saveInterval},
                       {QStringLiteral("periodicalSave"), f.periodicalSave},
                       {QStringLiteral("precision"), f.precision},
                       {QStringLiteral("zeroLevel"), double(f.zeroLevel)},
                       {QStringLiteral("atObject"), f.atObject},
                       {QStringLiteral("atController"), f.atController},
                       {QStringLiteral("alarm"), f.alarm}};
}

// Writes every base member unconditionally, including empty lists and texts.
void writeSignalBase(QJsonObject &o, const SimSignalBase &s)
{
    o.insert(QStringLiteral("number"), s.number);
    o.insert(QStringLiteral("name"), s.name);
    o.insert(QStringLiteral("station"), s.station);
    o.insert(QStringLiteral("group"), s.group);
    o.insert(QStringLiteral("schemas"), QJsonArray::fromStringList(s.schemas));
    o.insert(QStringLiteral("bay"), s.bay);
    o.insert(QStringLiteral("voltageClass"), s.voltageClass);
    o.insert(QStringLiteral("priority"), s.priority);
    o.insert(QStringLiteral("calculated"), s.calculated);
    o.insert(QStringLiteral("measurementAllowed"), s.measurementAllowed);
    o.insert(QStringLiteral("pseudoMode"), s.pseudoMode);
    o.insert(QStringLiteral("faultsPerHour"), s.faultsPerHour);
    o.insert(QStringLiteral("info"), infoJson(s.info));
}

// Linear scan; used for duplicate checks while a list is still being read.
template <typename T>
bool containsNumber(const QList<T> &list, qint32 number)
{
    for (const T &t : list)
        if (t.number == number)
            return true;
    return false;
}

bool containsId(const QList<SimNamedId> &list, qint32 id)
{
    for (const SimNamedId &n : list)
        if (n.id == id)
            return true;
    return false;
}

// Tests a code page name by making it current and then restoring the previous one, whatever the
// outcome.
bool knownCodePage(const QString &name)
{
    const QString current = AnsiCodec::codePage();
    const bool ok = AnsiCodec::setCodePage(name);
    AnsiCodec::setCodePage(current);
    return ok;
}

} // namespace

// A stored hash takes precedence: when passwordHash is set, the plain `password` field is not
// consulted.
bool SimUser::checkPassword(const QString &candidate) const
{
    if (!passwordHash.isEmpty())
        return SimPassword::verifyHash(candidate, passwordHash);
    return SimPassword::verifyPlain(candidate, password);
}

// A signal with no schema list counts as shown on every schema; names are compared without regard
// to case.
bool SimSignalBase::onSchema(const QString &file) const
{
    if (schemas.isEmpty())
        return true;
    for (const QString &s : schemas)
        if (s.compare(file, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

std::optional<SimPlant> SimPlant::fromJson(const QByteArray &json, QStringList *errors, QStringList *warnings)
{
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &perr);
    // Both a syntax error and a valid document whose top level is not an object fail here before
    // any member is read.
    if (perr.error != QJsonParseError::NoError || !doc.isObject()) {
        if (errors) {
            if (perr.error != QJsonParseError::NoError) {
                // Line and column of the failing offset make the message useful.
                const QByteArray head = json.left(perr.offset);
                const int line = int(head.count('\n')) + 1;
                const int col = int(perr.offset - (head.lastIndexOf('\n') + 1)) + 1;
                *errors << QStringLiteral("line %1, column %2: %3").arg(line).arg(col).arg(perr.errorString());
            } else {
                *errors << QStringLiteral("the plant description must be a JSON object");
            }
        }
        return std::nullopt;
    }

    JsonIn in;
    const QJsonObject root = doc.object();
    SimPlant plant;
    // The sections are read in the order below because later ones are checked against earlier
    // ones: groups and stations before users and signals, schemas before signals, analogs before
    // outputs, digitals before controls.
    in.checkKeys(root, QString(), {"format", "name", "codePage", "server", "simulation", "systemStatus",
                                   "operatorTexts", "groups", "stations", "bays", "voltageClasses", "users", "schemas",
                                   "analogs", "digitals", "controls", "outputs", "events", "tables", "alarms"});
    // A missing format counts as 1; only an explicit other value is an error.
    qint32 format = 1;
    if (in.integer(root, "format", QString(), format) && format != 1)
        in.error(QStringLiteral("format"), QStringLiteral("format %1 is not known (this simulator reads 1)").arg(format));
    in.text(root, "name", QString(), plant.name);
    if (in.text(root, "codePage", QString(), plant.codePage) && !knownCodePage(plant.codePage))
        in.error(QStringLiteral("codePage"), QStringLiteral("unknown code page \"%1\"").arg(plant.codePage));

    // Server.
    QJsonObject server;
    if (in.object(root, "server", QString(), server)) {
        const QString p = QStringLiteral("server");
        in.checkKeys(server, p, {"versionNumber", "maxProtocolVersion", "versionPrefix", "settingsAfter",
                                 "analogDefinitions"});
        QString form;
        if (in.text(server, "analogDefinitions", p, form)) {
            // Only the single letters x or g are accepted, and the letter itself is stored.
            if (form == QLatin1String("x") || form == QLatin1String("g"))
                plant.server.analogDefinitions = form[0].toLatin1();
            else
                in.error(p + QStringLiteral(".analogDefinitions"), QStringLiteral("expected x or g"));
        }
        in.integer(server, "versionNumber", p, plant.server.versionNumber);
        in.integer(server, "maxProtocolVersion", p, plant.server.maxProtocolVersion, false, 0, 0x7FFF);
        QString mode;
        // An unrecognised mode is reported and the default is kept.
        if (in.text(server, "versionPrefix", p, mode)) {
            if (mode == QLatin1String("auto"))
                plant.server.versionPrefix = SimServerInfo::PrefixMode::Auto;
            else if (mode == QLatin1String("always"))
                plant.server.versionPrefix = SimServerInfo::PrefixMode::Always;
            else if (mode == QLatin1String("never"))
                plant.server.versionPrefix = SimServerInfo::PrefixMode::Never;
            else
                in.error(p + QStringLiteral(".versionPrefix"), QStringLiteral("expected auto, always or never"));
        }
        QString after;
        if (in.text(server, "settingsAfter", p, after)) {
            if (after == QLatin1String("login"))
                plant.server.settingsAfter = SimServerInfo::SettingsAfter::Login;
            else if (after == QLatin1String("version"))
                plant.server.settingsAfter = SimServerInfo::SettingsAfter::Version;
            else if (after == QLatin1String("groups"))
                plant.server.settingsAfter = SimServerInfo::SettingsAfter::Groups;
            else
                in.error(p + QStringLiteral(".settingsAfter"), QStringLiteral("expected login, version or groups"));
        }
    }

    QJsonObject simulation;
    if (in.object(root, "simulation", QString(), simulation)) {
        const QString p = QStringLiteral("simulation");
        SimSimulation &m = plant.simulation;
        in.checkKeys(simulation, p, {"rate", "seed", "tripsPerHour", "recloseSeconds", "faultsPerHour",
                                     "excursionsPerHour"});
        in.real(simulation, "rate", p, m.rate, 0, 1e7);
        double seed = 0;
        // The upper bound is 2^53 - 1, the largest whole number a double holds exactly, so the
        // conversion to quint64 loses nothing.
        if (in.real(simulation, "seed", p, seed, 0, 9007199254740991.0)) {
            // A fractional seed is still stored after the error is recorded; the recorded error
            // makes fromJson return no plant.
            if (seed != std::floor(seed))
                in.error(p + QStringLiteral(".seed"), QStringLiteral("expected a whole number"));
            m.seed = quint64(seed);
        }
        in.real(simulation, "tripsPerHour", p, m.tripsPerHour, 0, 3600);
        in.integer(simulation, "recloseSeconds", p, m.recloseSeconds, false, 0, 86400);
        in.real(simulation, "faultsPerHour", p, m.faultsPerHour, 0, 3600);
        in.real(simulation, "excursionsPerHour", p, m.excursionsPerHour, 0, 3600);
    }

    QJsonObject status;
    if (in.object(root, "systemStatus", QString(), status)) {
        const QString p = QStringLiteral("systemStatus");
        SimSystemStatus &st = plant.systemStatus;
        in.checkKeys(status, p, {"serverA", "serverB", "concentrators", "multiplexer"});
        // Each of serverA and serverB is optional, and so is each of its members.
        auto server = [&](const char *key, SimStatusServer &out) {
            QJsonObject o;
            if (!in.object(status, key, p, o))
                return;
            const QString sp = JsonIn::join(p, QLatin1String(key));
            in.checkKeys(o, sp, {"address1", "address2", "state"});
            in.text(o, "address1", sp, out.address1);
            in.text(o, "address2", sp, out.address2);
            in.integer(o, "state", sp, out.state, false, 0, 255);
        };
        server("serverA", st.serverA);
        server("serverB", st.serverB);
        QSet<int> seen;
        in.objects(status, "concentrators", p, [&](const QJsonObject &o, const QString &cp) {
            in.checkKeys(o, cp, {"number", "side", "address", "state"});
            SimStatusConcentrator c;
            in.integer(o, "number", cp, c.number, true, 0, 255);
            QString side;
            if (in.text(o, "side", cp, side, true)) {
                if (side != QLatin1String("A") && side != QLatin1String("B"))
                    in.error(cp + QStringLiteral(".side"), QStringLiteral("expected A or B"));
                c.sideA = side == QLatin1String("A");
            }
            in.text(o, "address", cp, c.address);
            in.integer(o, "state", cp, c.state, false, 0, 255);
            // Number and side form one key, for example concentrator 3 side B gives 3 * 2 + 1 = 7,
            // so 3A and 3B are distinct and a second 3B is reported.
            const int key = c.number * 2 + (c.sideA ? 0 : 1);
            if (seen.contains(key))
                in.error(cp, QStringLiteral("concentrator %1%2 given twice").arg(c.number).arg(c.sideA ? 'A' : 'B'));
            seen.insert(key);
            // A duplicate is still appended, but the error already recorded discards the plant.
            st.concentrators << c;
        });
        in.integer(status, "multiplexer", p, st.multiplexer, false, 0, 255);
    }

    // Read before the users, since every user starts from a copy of these texts.
    QJsonObject texts;
    if (in.object(root, "operatorTexts", QString(), texts))
        readTexts(in, texts, QStringLiteral("operatorTexts"), plant.texts);

    readNamedIds(in, root, "groups", plant.groups);
    readNamedIds(in, root, "stations", plant.stations);
    in.textList(root, "bays", QString(), plant.bays);
    in.textList(root, "voltageClasses", QString(), plant.voltageClasses);

    // These checks see only the groups and stations read above, which is why those lists come
    // first.
    auto checkGroup = [&](qint32 id, const QString &p) {
        if (!containsId(plant.groups, id))
            in.error(p, QStringLiteral("no group with id %1").arg(id));
    };
    auto checkStation = [&](qint32 id, const QString &p) {
        if (!containsId(plant.stations, id))
            in.error(p, QStringLiteral("no station with id %1").arg(id));
    };

    // Users.
    QSet<QString> userNames;
    // User names must be non-empty and unique regardless of case; the lower-cased name is recorded
    // even after a duplicate error.
    in.objects(root, "users", QString(), [&](const QJsonObject &o, const QString &p) {
        in.checkKeys(o, p, {"name", "password", "passwordHash", "group", "groupName", "rights", "flag1", "number1",
                            "number2", "operatorTexts"});
        SimUser u;
        u.texts = plant.texts;
        if (in.text(o, "name", p, u.name, true)) {
            if (u.name.isEmpty())
                in.error(p + QStringLiteral(".name"), QStringLiteral("empty user name"));
            else if (userNames.contains(u.name.toLower()))
                in.error(p + QStringLiteral(".name"), QStringLiteral("user \"%1\" defined twice").arg(u.name));
            userNames.insert(u.name.toLower());
        }
        // text() returns false for a missing member and for a wrongly typed one, so plain ==
        // hashed catches both given and neither given.
        const bool plain = in.text(o, "password", p, u.password);
        const bool hashed = in.text(o, "passwordHash", p, u.passwordHash);
        if (plain == hashed)
            in.error(p, QStringLiteral("give either password or passwordHash"));
        else if (hashed && !SimPassword::isHash(u.passwordHash))
            in.error(p + QStringLiteral(".passwordHash"),
                     QStringLiteral("not a hash written by korvel-sim --hash-password"));
        // The group is required and must name a group defined in "groups".
        if (in.integer(o, "group", p, u.group, true))
            checkGroup(u.group, p + QStringLiteral(".group"));
        in.text(o, "groupName", p, u.groupName);
        QJsonObject rights;
        if (in.object(o, "rights", p, rights)) {
            const QString rp = p + QStringLiteral(".rights");
            in.checkKeys(rights, rp, {"control", "tableEdit", "mimicBoard", "register"});
            in.boolean(rights, "control", rp, u.controlAllowed);
            in.boolean(rights, "tableEdit", rp, u.tableEditAllowed);
            in.boolean(rights, "mimicBoard", rp, u.mimicBoardAllowed);
            in.boolean(rights, "register", rp, u.mayRegister);
        }
        in.boolean(o, "flag1", p, u.flag1);
        in.integer(o, "number1", p, u.number1);
        // This range spans a signed and an unsigned 16-bit value.
        in.integer(o, "number2", p, u.number2, false, -0x8000, 0xFFFF);
        QJsonObject own;
        // Own texts are read over the copy of the plant texts made above, so only the members
        // given change.
        if (in.object(o, "operatorTexts", p, own))
            readTexts(in, own, p + QStringLiteral(".operatorTexts"), u.texts);
        plant.users << u;
    });

    // Schemas.
    QSet<qint32> schemaIds;
    QSet<QString> schemaFiles;
    in.objects(root, "schemas", QString(), [&](const QJsonObject &o, const QString &p) {
        in.checkKeys(o, p, {"id", "name", "file", "preferred", "elements"});
        SimSchema s;
        // A duplicate id is reported but the schema is still read, so its file and elements are
        // checked too.
        if (in.integer(o, "id", p, s.id, true)) {
            if (schemaIds.contains(s.id))
                in.error(p + QStringLiteral(".id"), QStringLiteral("id %1 used twice").arg(s.id));
            schemaIds.insert(s.id);
        }
        in.text(o, "name", p, s.name);
        // Files are compared in lower case, matching the case-insensitive onSchema() and
        // schemaByFile().
        if (in.text(o, "file", p, s.file, true)) {
            if (s.file.isEmpty())
                in.error(p + QStringLiteral(".file"), QStringLiteral("empty file name"));
            else if (schemaFiles.contains(s.file.toLower()))
                in.error(p + QStringLiteral(".file"), QStringLiteral("file \"%1\" used twice").arg(s.file));
            schemaFiles.insert(s.file.toLower());
        }
        in.boolean(o, "preferred", p, s.preferred);
        // Uses & so that a missing signal and a missing element are both reported; an element is
        // kept only when both are present.
        in.objects(o, "elements", p, [&](const QJsonObject &e, const QString &ep) {
            in.checkKeys(e, ep, {"signal", "element"});
            SimSchemaElement el;
            if (in.integer(e, "signal", ep, el.signal, true) & in.text(e, "element", ep, el.element, true))
                s.elements << el;
        });
        plant.schemas << s;
    });
    // Each schema file a signal names must be a schema file read above, compared in lower case.
    auto checkSchemas = [&](const QStringList &list, const QString &p) {
        for (qsizetype i = 0; i < list.size(); ++i)
            if (!schemaFiles.contains(list[i].toLower()))
                in.error(JsonIn::at(p + QStringLiteral(".schemas"), i),
                         QStringLiteral("no schema with file \"%1\"").arg(list[i]));
    };
    // Compares against the entries already read, so a duplicate is reported at its second
    // occurrence. It runs before the current entry is appended.
    auto checkNumber = [&](auto &list, qint32 number, const QString &p) {
        if (containsNumber(list, number))
            in.error(p + QStringLiteral(".number"), QStringLiteral("number %1 used twice").arg(number));
    };

    // Analog signals.
    in.objects(root, "analogs", QString(), [&](const QJsonObject &o, const QString &p) {
        in.checkKeys(o, p, {"number", "name", "station", "group", "schemas", "bay", "voltageClass", "priority",
                            "calculated", "measurementAllowed", "pseudoMode", "unit", "unitText", "nominal",
                            "value", "noise", "digits", "deadband", "limits", "scale", "valueKind", "timeOf",
                            "breaker", "formula", "faultsPerHour", "excursionsPerHour", "info"});
        SimAnalog a;
        // Station and group are required for analogs.
        readSignalBase(in, o, p, a, true);
        checkNumber(plant.analogs, a.number, p);
        checkStation(a.station, p + QStringLiteral(".station"));
        checkGroup(a.group, p + QStringLiteral(".group"));
        checkSchemas(a.schemas, p);
        in.text(o, "unit", p, a.unit);
        in.text(o, "unitText", p, a.unitText);
        in.number(o, "nominal", p, a.nominal);
        // The current value starts at the nominal value, so nominal must be read first; an
        // explicit "value" overrides it.
        a.value = a.nominal;
        in.number(o, "value", p, a.value);
        in.number(o, "noise", p, a.noise);
        in.integer(o, "digits", p, a.digits, false, 0, 9);
        in.number(o, "deadband", p, a.deadband);
        QJsonObject limits;
        if (in.object(o, "limits", p, limits)) {
            const QString lp = p + QStringLiteral(".limits");
            in.checkKeys(limits, lp, {"alarmMin", "alarmMax", "criticalMin", "criticalMax"});
            in.number(limits, "alarmMin", lp, a.alarmMin);
            in.number(limits, "alarmMax", lp, a.alarmMax);
            in.number(limits, "criticalMin", lp, a.criticalMin);
            in.number(limits, "criticalMax", lp, a.criticalMax);
            // The order is checked on the resulting values, including the defaults of limits not
            // given.
            if (a.criticalMin > a.alarmMin || a.alarmMin > a.alarmMax || a.alarmMax > a.criticalMax)
                in.error(lp, QStringLiteral("expected criticalMin <= alarmMin <= alarmMax <= criticalMax"));
        }
        QJsonObject scale;
        if (in.object(o, "scale", p, scale)) {
            const QString sp = p + QStringLiteral(".scale");
            in.checkKeys(scale, sp, {"low", "high"});
            in.number(scale, "low", sp, a.scaleLow);
            in.number(scale, "high", sp, a.scaleHigh);
            if (a.scaleLow > a.scaleHigh)
                in.error(sp, QStringLiteral("low is above high"));
        }
        QString kind;
        if (in.text(o, "valueKind", p, kind)) {
            if (kind == QLatin1String("time"))
                a.timeValue = true;
            else if (kind != QLatin1String("measurement"))
                in.error(p + QStringLiteral(".valueKind"), QStringLiteral("expected measurement or time"));
        }
        // These references are only stored here; they are checked once every signal has been read.
        in.integer(o, "timeOf", p, a.timeOf);
        in.integer(o, "breaker", p, a.breaker);
        in.real(o, "excursionsPerHour", p, a.excursionsPerHour, -1, 3600);
        in.objects(o, "formula", p, [&](const QJsonObject &t, const QString &tp) {
            in.checkKeys(t, tp, {"signal", "factor"});
            SimFormulaTerm term;
            // A term without a signal is reported and dropped; the factor is optional.
            if (in.integer(t, "signal", tp, term.signal, true)) {
                in.number(t, "factor", tp, term.factor);
                a.formula << term;
            }
        });
        // A non-empty formula makes the signal calculated even when "calculated" was false.
        if (!a.formula.isEmpty())
            a.calculated = true;
        plant.analogs << a;
    });

    // Digital signals.
    in.objects(root, "digitals", QString(), [&](const QJsonObject &o, const QString &p) {
        in.checkKeys(o, p, {"number", "name", "station", "group", "schemas", "bay", "voltageClass", "priority",
                            "calculated", "measurementAllowed", "pseudoMode", "kind", "stateTexts",
                            "commandTexts", "normalState", "state", "tripsPerHour", "recloseSeconds", "indication",
                            "faultsPerHour", "info"});
        SimDigital d;
        readSignalBase(in, o, p, d, true);
        checkNumber(plant.digitals, d.number, p);
        checkStation(d.station, p + QStringLiteral(".station"));
        checkGroup(d.group, p + QStringLiteral(".group"));
        checkSchemas(d.schemas, p);
        in.text(o, "kind", p, d.kind);
        QStringList pair;
        // Both texts are stored only for a list of exactly two; any other length is an error and
        // neither is stored.
        if (in.textList(o, "stateTexts", p, pair)) {
            if (pair.size() != 2)
                in.error(p + QStringLiteral(".stateTexts"), QStringLiteral("expected the texts of states 1 and 2"));
            else
                d.stateText1 = pair[0];
            if (pair.size() == 2)
                d.stateText2 = pair[1];
        }
        // The same list variable is reused. It is only used when textList succeeds, which replaces
        // it, so texts left from stateTexts never reach the commands.
        if (in.textList(o, "commandTexts", p, pair)) {
            if (pair.size() != 2)
                in.error(p + QStringLiteral(".commandTexts"),
                         QStringLiteral("expected the commands to states 1 and 2"));
            else
                d.onCommandText = pair[0];
            if (pair.size() == 2)
                d.offCommandText = pair[1];
        }
        // The normal state may only be 1 or 2, while the current state, which defaults to it, may
        // be 0 to 3.
        in.integer(o, "normalState", p, d.normalState, false, 1, 2);
        d.state = d.normalState;
        in.integer(o, "state", p, d.state, false, 0, 3);
        in.real(o, "tripsPerHour", p, d.tripsPerHour, -1, 3600);
        in.integer(o, "recloseSeconds", p, d.recloseSeconds, false, -1, 86400);
        in.integer(o, "indication", p, d.indication);
        plant.digitals << d;
    });

    // Controls.
    in.objects(root, "controls", QString(), [&](const QJsonObject &o, const QString &p) {
        in.checkKeys(o, p, {"number", "name", "digital", "object", "station", "group", "executeMs", "fails"});
        SimControl c;
        in.integer(o, "number", p, c.number, true);
        checkNumber(plant.controls, c.number, p);
        in.text(o, "name", p, c.name, true);
        if (in.integer(o, "digital", p, c.digital, true)) {
            // Finds the first digital with this number; a control may only refer to a digital read
            // above.
            const SimDigital *d = plant.digital(c.digital);
            if (!d) {
                in.error(p + QStringLiteral(".digital"), QStringLiteral("no digital signal %1").arg(c.digital));
            } else {
                // Object number, station and group are taken from the digital. The explicit
                // members read below override them.
                c.objectNumber = d->number;
                c.station = d->station;
                c.group = d->group;
                // Each digital signal may have only one control; a second one is reported with the
                // number of the first.
                for (const SimControl &other : plant.controls)
                    if (other.digital == c.digital)
                        in.error(p + QStringLiteral(".digital"),
                                 QStringLiteral("digital signal %1 already has control %2").arg(c.digital).arg(other.number));
            }
        }
        in.integer(o, "object", p, c.objectNumber);
        // An explicit station or group must exist, like those of signals.
        if (in.integer(o, "station", p, c.station))
            checkStation(c.station, p + QStringLiteral(".station"));
        if (in.integer(o, "group", p, c.group))
            checkGroup(c.group, p + QStringLiteral(".group"));
        in.integer(o, "executeMs", p, c.executeMs, false, 0, 600000);
        in.boolean(o, "fails", p, c.fails);
        plant.controls << c;
    });

    // Analog outputs.
    in.objects(root, "outputs", QString(), [&](const QJsonObject &o, const QString &p) {
        in.checkKeys(o, p, {"number", "name", "analog", "outputNumber", "station", "group", "min", "max", "value",
                            "useFormula"});
        SimOutput out;
        in.integer(o, "number", p, out.number, true);
        checkNumber(plant.outputs, out.number, p);
        in.text(o, "name", p, out.name, true);
        if (in.integer(o, "analog", p, out.analog, true)) {
            // The output takes its station, group and starting value from its analog signal; the
            // explicit members below override them.
            const SimAnalog *a = plant.analog(out.analog);
            if (!a) {
                in.error(p + QStringLiteral(".analog"), QStringLiteral("no analog signal %1").arg(out.analog));
            } else {
                out.station = a->station;
                out.group = a->group;
                out.value = a->value;
                // Each analog signal may have only one output.
                for (const SimOutput &other : plant.outputs)
                    if (other.analog == out.analog)
                        in.error(p + QStringLiteral(".analog"),
                                 QStringLiteral("analog signal %1 already has output %2").arg(out.analog).arg(other.number));
            }
        }
        in.integer(o, "outputNumber", p, out.outputNumber);
        if (in.integer(o, "station", p, out.station))
            checkStation(out.station, p + QStringLiteral(".station"));
        if (in.integer(o, "group", p, out.group))
            checkGroup(out.group, p + QStringLiteral(".group"));
        in.number(o, "min", p, out.min);
        in.number(o, "max", p, out.max);
        // Checked after both bounds are read, on the resulting values including defaults.
        if (out.min > out.max)
            in.error(p, QStringLiteral("min is above max"));
        in.number(o, "value", p, out.value);
        in.boolean(o, "useFormula", p, out.useFormula);
        plant.outputs << out;
    });

    // Event history.
    in.objects(root, "events", QString(), [&](const QJsonObject &o, const QString &p) {
        in.checkKeys(o, p, {"minutesAgo", "type", "signal", "kind", "priority", "text", "value", "flags", "alarm",
                            "acknowledged"});
        SimEvent e;
        // At most ten years of 366 days, in minutes.
        in.integer(o, "minutesAgo", p, e.minutesAgo, false, 0, 10 * 366 * 24 * 60);
        in.integer(o, "type", p, e.type, true, 0, 0x7FFF);
        // -1 means no signal. Any other number must belong to an analog, a digital or a control
        // read above.
        if (in.integer(o, "signal", p, e.signal) && e.signal != -1 && !containsNumber(plant.analogs, e.signal)
            && !containsNumber(plant.digitals, e.signal) && !containsNumber(plant.controls, e.signal))
            in.error(p + QStringLiteral(".signal"), QStringLiteral("no signal %1").arg(e.signal));
        in.integer(o, "kind", p, e.kind, false, -1, 0x7FFF);
        in.integer(o, "priority", p, e.priority, false, 0, 0x7FFF);
        in.text(o, "text", p, e.text);
        in.number(o, "value", p, e.value);
        in.integer(o, "flags", p, e.flags, false, 0, 0xFFFF);
        in.boolean(o, "alarm", p, e.alarm);
        in.boolean(o, "acknowledged", p, e.acknowledged);
        plant.events << e;
    });

    // These sections are not interpreted: their JSON is kept as it is and written back by
    // toJson().
    for (const char *key : {"tables", "alarms"})
        if (root.contains(QLatin1String(key)))
            plant.reserved.insert(QLatin1String(key), root.value(QLatin1String(key)));

    // Signal numbers refer across kinds: a schema element must name a known signal.
    for (qsizetype i = 0; i < plant.schemas.size(); ++i)
        for (qsizetype j = 0; j < plant.schemas[i].elements.size(); ++j) {
            const qint32 n = plant.schemas[i].elements[j].signal;
            // Runs after both signal lists are complete, since an element may name a signal of
            // either kind.
            if (!containsNumber(plant.analogs, n) && !containsNumber(plant.digitals, n))
                in.error(QStringLiteral("schemas[%1].elements[%2].signal").arg(i).arg(j),
                         QStringLiteral("no analog or digital signal %1").arg(n));
        }
    // Schema elements show signals of their schema.
    for (qsizetype i = 0; i < plant.schemas.size(); ++i)
        for (qsizetype j = 0; j < plant.schemas[i].elements.size(); ++j) {
            const qint32 n = plant.schemas[i].elements[j].signal;
            const SimAnalog *a = plant.analog(n);
            const SimDigital *d = plant.digital(n);
            // Signals that do not exist were reported by the loop above and are skipped here. A
            // number shared by an analog and a digital passes when either of them is on the
            // schema.
            if ((a || d) && !(a && a->onSchema(plant.schemas[i].file)) && !(d && d->onSchema(plant.schemas[i].file)))
                in.error(QStringLiteral("schemas[%1].elements[%2].signal").arg(i).arg(j),
                         QStringLiteral("signal %1 is not on schema \"%2\"").arg(n).arg(plant.schemas[i].file));
        }
    // References of the live model.
    for (qsizetype i = 0; i < plant.analogs.size(); ++i) {
        const SimAnalog &a = plant.analogs[i];
        const QString p = JsonIn::at(QStringLiteral("analogs"), i);
        // timeOf must name an existing digital and is only allowed on time values.
        if (a.timeOf != -1 && !plant.digital(a.timeOf))
            in.error(p + QStringLiteral(".timeOf"), QStringLiteral("no digital signal %1").arg(a.timeOf));
        if (a.timeOf != -1 && !a.timeValue)
            in.error(p + QStringLiteral(".timeOf"), QStringLiteral("only for valueKind time"));
        // -1 means no breaker; any other value must name an existing digital.
        if (a.breaker != -1 && !plant.digital(a.breaker))
            in.error(p + QStringLiteral(".breaker"), QStringLiteral("no digital signal %1").arg(a.breaker));
        if (a.timeValue && !a.formula.isEmpty())
            in.error(p + QStringLiteral(".formula"), QStringLiteral("a time value has no formula"));
        // Formula inputs must be measured analogs, so a calculated signal never depends on another
        // calculated or time signal.
        for (qsizetype j = 0; j < a.formula.size(); ++j) {
            const SimAnalog *in1 = plant.analog(a.formula[j].signal);
            const QString tp = JsonIn::at(p + QStringLiteral(".formula"), j) + QStringLiteral(".signal");
            if (!in1)
                in.error(tp, QStringLiteral("no analog signal %1").arg(a.formula[j].signal));
            else if (!in1->formula.isEmpty() || in1->timeValue)
                in.error(tp, QStringLiteral("signal %1 is calculated or a time: use measured signals").arg(in1->number));
        }
    }
    for (qsizetype i = 0; i < plant.digitals.size(); ++i) {
        const SimDigital &d = plant.digitals[i];
        // The indication must name an existing digital other than the signal itself.
        if (d.indication != -1 && (!plant.digital(d.indication) || d.indication == d.number))
            in.error(JsonIn::at(QStringLiteral("digitals"), i) + QStringLiteral(".indication"),
                     QStringLiteral("no other digital signal %1").arg(d.indication));
    }

    int preferred = 0;
    for (const SimSchema &s : plant.schemas)
        preferred += s.preferred ? 1 : 0;
    // No preferred schema is allowed; two or more are an error.
    if (preferred > 1)
        in.error(QStringLiteral("schemas"), QStringLiteral("more than one schema is preferred"));

    // Warnings are handed out even when the plant is rejected.
    if (warnings)
        *warnings << in.warnings;
    if (!in.errors.isEmpty()) {
        if (errors)
            *errors << in.errors;
        return std::nullopt;
    }
    return plant;
}

// File errors and parse errors are prefixed with the path. Warnings are passed through without it.
std::optional<SimPlant> SimPlant::load(const QString &path, QStringList *errors, QStringList *warnings)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (errors)
            *errors << QStringLiteral("%1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    QStringList errs;
    // Errors go to a local list first, so they can be prefixed even when the caller passed no
    // list.
    auto plant = fromJson(f.readAll(), &errs, warnings);
    if (errors)
        for (const QString &e : errs)
            *errors << path + QStringLiteral(": ") + e;
    return plant;
}

SimPlant SimPlant::demo()
{
    // The demo plant is compiled in from demo/plant.json; the tests make sure it loads.
    static const SimPlant plant = [] {
        QFile f(QStringLiteral(":/korvel-sim/plant.json"));
        QStringList errors;
        std::optional<SimPlant> p;
        if (f.open(QIODevice::ReadOnly))
            p = fromJson(f.readAll(), &errors);
        if (!p) {
            qWarning("korvel-sim: the built-in demo plant does not load: %s", qPrintable(errors.join(u"; ")));
            return SimPlant();
        }
        return *p;
    }();
    return plant;
}

// Writes every section, including the defaults, except the optional members below. The result is
// in the form fromJson() reads, so a written plant loads again.
QByteArray SimPlant::toJson() const
{
    QJsonObject root;
    root.insert(QStringLiteral("format"), 1);
    root.insert(QStringLiteral("name"), name);
    root.insert(QStringLiteral("codePage"), codePage);
    // Indexed by the enums' underlying values, so the order of these names must match the order of
    // the enumerators.
    static const char *prefixNames[] = {"auto", "always", "never"};
    static const char *afterNames[] = {"login", "version", "groups"};
    root.insert(QStringLiteral("server"),
                QJsonObject{{QStringLiteral("versionNumber"), server.versionNumber},
                            {QStringLiteral("maxProtocolVersion"), server.maxProtocolVersion},
                            {QStringLiteral("versionPrefix"), QLatin1String(prefixNames[int(server.versionPrefix)])},
                            {QStringLiteral("settingsAfter"), QLatin1String(afterNames[int(server.settingsAfter)])},
                            {QStringLiteral("analogDefinitions"), QString(QChar::fromLatin1(server.analogDefinitions))}});
    root.insert(QStringLiteral("simulation"),
                QJsonObject{{QStringLiteral("rate"), simulation.rate},
                            {QStringLiteral("seed"), double(simulation.seed)},
                            {QStringLiteral("tripsPerHour"), simulation.tripsPerHour},
                            {QStringLiteral("recloseSeconds"), simulation.recloseSeconds},
                            {QStringLiteral("faultsPerHour"), simulation.faultsPerHour},
                            {QStringLiteral("excursionsPerHour"), simulation.excursionsPerHour}});
    {
        auto server = [](const SimStatusServer &s) {
            return QJsonObject{{QStringLiteral("address1"), s.address1},
                               {QStringLiteral("address2"), s.address2},
                               {QStringLiteral("state"), s.state}};
        };
        QJsonArray cs;
        for (const SimStatusConcentrator &c : systemStatus.concentrators)
            cs.append(QJsonObject{{QStringLiteral("number"), c.number},
                                  {QStringLiteral("side"), c.sideA ? QStringLiteral("A") : QStringLiteral("B")},
                                  {QStringLiteral("address"), c.address},
                                  {QStringLiteral("state"), c.state}});
        root.insert(QStringLiteral("systemStatus"),
                    QJsonObject{{QStringLiteral("serverA"), server(systemStatus.serverA)},
                                {QStringLiteral("serverB"), server(systemStatus.serverB)},
                                {QStringLiteral("concentrators"), cs},
                                {QStringLiteral("multiplexer"), systemStatus.multiplexer}});
    }
    root.insert(QStringLiteral("operatorTexts"), textsJson(texts, nullptr));
    root.insert(QStringLiteral("groups"), namedIdsJson(groups));
    root.insert(QStringLiteral("stations"), namedIdsJson(stations));
    root.insert(QStringLiteral("bays"), QJsonArray::fromStringList(bays));
    root.insert(QStringLiteral("voltageClasses"), QJsonArray::fromStringList(voltageClasses));

    QJsonArray us;
    for (const SimUser &u : users) {
        QJsonObject o{{QStringLiteral("name"), u.name},
                      {QStringLiteral("group"), u.group},
                      {QStringLiteral("rights"), QJsonObject{{QStringLiteral("control"), u.controlAllowed},
                                                             {QStringLiteral("tableEdit"), u.tableEditAllowed},
                                                             {QStringLiteral("mimicBoard"), u.mimicBoardAllowed},
                                                             {QStringLiteral("register"), u.mayRegister}}},
                      {QStringLiteral("flag1"), u.flag1},
                      {QStringLiteral("number1"), u.number1},
                      {QStringLiteral("number2"), u.number2}};
        // Exactly one of the two password members is written, which is what the reader demands.
        if (!u.passwordHash.isEmpty())
            o.insert(QStringLiteral("passwordHash"), u.passwordHash);
        else
            o.insert(QStringLiteral("password"), u.password);
        if (!u.groupName.isEmpty())
            o.insert(QStringLiteral("groupName"), u.groupName);
        // Only texts that differ from the plant's are written, so the user inherits the others
        // when the file is read again.
        const QJsonObject own = textsJson(u.texts, &texts);
        if (!own.isEmpty())
            o.insert(QStringLiteral("operatorTexts"), own);
        us.append(o);
    }
    root.insert(QStringLiteral("users"), us);

    QJsonArray ss;
    for (const SimSchema &s : schemas) {
        QJsonArray els;
        for (const SimSchemaElement &e : s.elements)
            els.append(QJsonObject{{QStringLiteral("signal"), e.signal}, {QStringLiteral("element"), e.element}});
        ss.append(QJsonObject{{QStringLiteral("id"), s.id},
                              {QStringLiteral("name"), s.name},
                              {QStringLiteral("file"), s.file},
                              {QStringLiteral("preferred"), s.preferred},
                              {QStringLiteral("elements"), els}});
    }
    root.insert(QStringLiteral("schemas"), ss);

    QJsonArray as;
    for (const SimAnalog &a : analogs) {
        QJsonObject o;
        writeSignalBase(o, a);
        o.insert(QStringLiteral("unit"), a.unit);
        o.insert(QStringLiteral("unitText"), a.unitText);
        o.insert(QStringLiteral("nominal"), double(a.nominal));
        o.insert(QStringLiteral("value"), double(a.value));
        o.insert(QStringLiteral("noise"), double(a.noise));
        o.insert(QStringLiteral("digits"), a.digits);
        o.insert(QStringLiteral("deadband"), double(a.deadband));
        o.insert(QStringLiteral("limits"), QJsonObject{{QStringLiteral("alarmMin"), double(a.alarmMin)},
                                                       {QStringLiteral("alarmMax"), double(a.alarmMax)},
                                                       {QStringLiteral("criticalMin"), double(a.criticalMin)},
                                                       {QStringLiteral("criticalMax"), double(a.criticalMax)}});
        o.insert(QStringLiteral("scale"), QJsonObject{{QStringLiteral("low"), double(a.scaleLow)},
                                                      {QStringLiteral("high"), double(a.scaleHigh)}});
        o.insert(QStringLiteral("valueKind"), a.timeValue ? QStringLiteral("time") : QStringLiteral("measurement"));
        // timeOf and breaker are left out when they are -1, the value the reader's checks take as
        // no reference.
        if (a.timeOf != -1)
            o.insert(QStringLiteral("timeOf"), a.timeOf);
        if (a.breaker != -1)
            o.insert(QStringLiteral("breaker"), a.breaker);
        if (!a.formula.isEmpty()) {
            QJsonArray terms;
            for (const SimFormulaTerm &t : a.formula)
                terms.append(QJsonObject{{QStringLiteral("signal"), t.signal}, {QStringLiteral("factor"), double(t.factor)}});
            o.insert(QStringLiteral("formula"), terms);
        }
        o.insert(QStringLiteral("excursionsPerHour"), a.excursionsPerHour);
        as.append(o);
    }
    root.insert(QStringLiteral("analogs"), as);

    QJsonArray ds;
    for (const SimDigital &d : digitals) {
        QJsonObject o;
        writeSignalBase(o, d);
        o.insert(QStringLiteral("kind"), d.kind);
        o.insert(QStringLiteral("stateTexts"), QJsonArray{d.stateText1, d.stateText2});
        o.insert(QStringLiteral("commandTexts"), QJsonArray{d.onCommandText, d.offCommandText});
        o.insert(QStringLiteral("normalState"), d.normalState);
        o.insert(QStringLiteral("state"), d.state);
        o.insert(QStringLiteral("tripsPerHour"), d.tripsPerHour);
        o.insert(QStringLiteral("recloseSeconds"), d.recloseSeconds);
        if (d.indication != -1)
            o.insert(QStringLiteral("indication"), d.indication);
        ds.append(o);
    }
    root.insert(QStringLiteral("digitals"), ds);

    QJsonArray cs;
    for (const SimControl &c : controls)
        cs.append(QJsonObject{{QStringLiteral("number"), c.number},
                              {QStringLiteral("name"), c.name},
                              {QStringLiteral("digital"), c.digital},
                              {QStringLiteral("object"), c.objectNumber},
                              {QStringLiteral("station"), c.station},
                              {QStringLiteral("group"), c.group},
                              {QStringLiteral("executeMs"), c.executeMs},
                              {QStringLiteral("fails"), c.fails}});
    root.insert(QStringLiteral("controls"), cs);

    QJsonArray os;
    for (const SimOutput &o : outputs)
        os.append(QJsonObject{{QStringLiteral("number"), o.number},
                              {QStringLiteral("name"), o.name},
                              {QStringLiteral("analog"), o.analog},
                              {QStringLiteral("outputNumber"), o.outputNumber},
                              {QStringLiteral("station"), o.station},
                              {QStringLiteral("group"), o.group},
                              {QStringLiteral("min"), double(o.min)},
                              {QStringLiteral("max"), double(o.max)},
                              {QStringLiteral("value"), double(o.value)},
                              {QStringLiteral("useFormula"), o.useFormula}});
    root.insert(QStringLiteral("outputs"), os);

    QJsonArray es;
    for (const SimEvent &e : events)
        es.append(QJsonObject{{QStringLiteral("minutesAgo"), e.minutesAgo},
                              {QStringLiteral("type"), e.type},
                              {QStringLiteral("signal"), e.signal},
                              {QStringLiteral("kind"), e.kind},
                              {QStringLiteral("priority"), e.priority},
                              {QStringLiteral("text"), e.text},
                              {QStringLiteral("value"), double(e.value)},
                              {QStringLiteral("flags"), e.flags},
                              {QStringLiteral("alarm"), e.alarm},
                              {QStringLiteral("acknowledged"), e.acknowledged}});
    root.insert(QStringLiteral("events"), es);

    // The kept "tables" and "alarms" sections are put back as they were read.
    for (auto it = reserved.begin(); it != reserved.end(); ++it)
        root.insert(it.key(), it.value());
    // Indented output, so the file stays readable and editable.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// User names are matched regardless of case, the same rule the reader uses for duplicates.
const SimUser *SimPlant::user(const QString &userName) const
{
    for (const SimUser &u : users)
        if (u.name.compare(userName, Qt::CaseInsensitive) == 0)
            return &u;
    return nullptr;
}

// An unknown id gives an empty name.
QString SimPlant::groupName(qint32 id) const
{
    for (const SimNamedId &g : groups)
        if (g.id == id)
            return g.name;
    return {};
}

QString SimPlant::stationName(qint32 id) const
{
    for (const SimNamedId &s : stations)
        if (s.id == id)
            return s.name;
    return {};
}

namespace {
// Linear scan returning the first entry with the number, or nullptr. The reader rejects duplicate
// numbers within a list.
template <typename T>
const T *byNumber(const QList<T> &list, qint32 number)
{
    for (const T &t : list)
        if (t.number == number)
            return &t;
    return nullptr;
}
} // namespace

const SimAnalog *SimPlant::analog(qint32 number) const { return byNumber(analogs, number); }
const SimDigital *SimPlant::digital(qint32 number) const { return byNumber(digitals, number); }
const SimControl *SimPlant::control(qint32 number) const { return byNumber(controls, number); }
const SimOutput *SimPlant::output(qint32 number) const { return byNumber(outputs, number); }

const SimSchema *SimPlant::schema(qint32 id) const
{
    for (const SimSchema &s : schemas)
        if (s.id == id)
            return &s;
    return nullptr;
}

// The first control attached to the digital signal; the reader allows at most one per digital.
const SimControl *SimPlant::controlOf(qint32 digitalNumber) const
{
    for (const SimControl &c : controls)
        if (c.digital == digitalNumber)
            return &c;
    return nullptr;
}

// The first output attached to the analog signal; the reader allows at most one per analog.
const SimOutput *SimPlant::outputOf(qint32 analogNumber) const
{
    for (const SimOutput &o : outputs)
        if (o.analog == analogNumber)
            return &o;
    return nullptr;
}

// Case-insensitive, matching how the reader checks that schema files are unique.
const SimSchema *SimPlant::schemaByFile(const QString &file) const
{
    for (const SimSchema &s : schemas)
        if (s.file.compare(file, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}
