/*
 * Turns the stored default configuration, the README and the programs' help texts into generated
 * documentation text. configurationGroups splits the default file into comment-and-key groups, and
 * configurationReference renders those groups as a Markdown table. replaceReadmeSection puts that
 * table between the two marker lines. parseHelp reads a help text into paragraphs and options, and
 * renderManPage writes those, with the page's own texts, as roff, passing every piece of text
 * through escapeRoff. Nothing here touches files; callers read and write them.
 */
#include "tools/install/InstallDocs.h"

#include <QRegularExpression>

namespace installdocs {

const QString kConfigureBegin = QStringLiteral("<!-- configuration reference: made by korvel-install-docs readme -->");
const QString kConfigureEnd = QStringLiteral("<!-- end of the configuration reference -->");

namespace {

// Splits on '\n' and drops one trailing '\r' per line, so files with CRLF and LF endings give the
// same lines; a final newline yields one empty last line.
QStringList fileLines(const QByteArray &bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    return lines;
}

bool isComment(const QString &trimmed)
{
    // Called with the trimmed line, so an indented '#' or ';' also counts as a comment.
    return trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char(';'));
}

// Markdown table cell text: characters with a meaning in tables or emphasis are escaped.
QString cell(const QString &text)
{
    // Each listed character gets one backslash before it, for example "a|b_c" becomes "a\|b\_c";
    // all other characters pass unchanged.
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('|') || c == QLatin1Char('\\') || c == QLatin1Char('*') || c == QLatin1Char('_')
            || c == QLatin1Char('`') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('['))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString code(const QString &text)
{
    // An empty default would leave an empty backtick pair, so the cell says "(empty)" instead.
    if (text.isEmpty())
        return QStringLiteral("(empty)");
    QString t = text;
    // Only pipes are escaped inside the code span, since a bare '|' would end the table cell.
    t.replace(QLatin1Char('|'), QStringLiteral("\\|"));
    return QLatin1Char('`') + t + QLatin1Char('`');
}

} // namespace

QList<ConfigGroup> configurationGroups(const QByteArray &defaultFile)
{
    QList<ConfigGroup> groups;
    ConfigGroup current;
    // Appends the current group only when it has keys or comments, then starts a new one; called
    // at every blank line and once after the loop.
    auto flush = [&] {
        if (!current.keys.isEmpty() || !current.comments.isEmpty())
            groups.append(current);
        current = ConfigGroup();
    };
    for (const QString &line : fileLines(defaultFile)) {
        const QString t = line.trimmed();
        if (t.isEmpty()) {
            flush();
            continue;
        }
        // Section headers such as "[Configuration]" are skipped and neither start nor end a group.
        if (t.startsWith(QLatin1Char('[')))
            continue;
        if (isComment(t)) {
            // Comments after keys start the next group.
            if (!current.keys.isEmpty())
                flush();
            // mid(1) drops only the comment sign and keeps the space after it;
            // configurationReference trims that space later.
            current.comments.append(t.mid(1));
            continue;
        }
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        // A line without '=', or one starting with it (eq == 0), is not a key and is ignored.
        if (eq <= 0)
            continue;
        // Only the key is trimmed again; the value keeps any space after the '=', and its trailing
        // space is already gone through the trim of the whole line. For example "Port = 1600"
        // gives ("Port", " 1600").
        current.keys.append({t.left(eq).trimmed(), t.mid(eq + 1)});
    }
    flush();
    // Comment blocks without keys say nothing about a key.
    groups.removeIf([](const ConfigGroup &g) { return g.keys.isEmpty(); });
    return groups;
}

QString configurationReference(const QByteArray &defaultFile)
{
    QString out;
    // One row per group, not per key: a group with two keys shows both names and both defaults in
    // the same row, joined by "<br>".
    out += QStringLiteral("| Key | Default | Meaning (the comment of the default file) |\n");
    out += QStringLiteral("|---|---|---|\n");
    for (const ConfigGroup &g : configurationGroups(defaultFile)) {
        QStringList keys, values, meaning;
        for (const auto &kv : g.keys) {
            keys.append(code(kv.first));
            values.append(code(kv.second));
        }
        for (const QString &c : g.comments) {
            // Comment lines that are empty after trimming, such as a bare "#", add nothing to the
            // meaning column.
            const QString t = c.trimmed();
            if (!t.isEmpty())
                meaning.append(cell(t));
        }
        out += QStringLiteral("| %1 | %2 | %3 |\n")
                   .arg(keys.join(QStringLiteral("<br>")), values.join(QStringLiteral("<br>")),
                        meaning.join(QStringLiteral("<br>")));
    }
    return out;
}

namespace {
// Where the text between the marker lines starts and ends; false without both markers.
bool sectionBounds(const QString &readme, const QString &begin, const QString &end, qsizetype *start, qsizetype *stop)
{
    // Only the first begin marker counts. The body starts after the newline that ends its line, so
    // text after the marker on that line is kept outside the section.
    const qsizetype b = readme.indexOf(begin);
    if (b < 0)
        return false;
    const qsizetype lineEnd = readme.indexOf(QLatin1Char('\n'), b);
    // The end marker is searched from the begin marker, and must lie on a later line than the
    // begin marker.
    const qsizetype e = readme.indexOf(end, b);
    if (lineEnd < 0 || e < 0 || e < lineEnd)
        return false;
    *start = lineEnd + 1;
    *stop = e;
    return true;
}
} // namespace

QString readmeSection(const QString &readme, const QString &begin, const QString &end)
{
    qsizetype start = 0, stop = 0;
    if (!sectionBounds(readme, begin, end, &start, &stop))
        return QString();
    // The section excludes both marker lines; the end marker's own line, and any text before it on
    // that line, stays after the section.
    return readme.mid(start, stop - start);
}

QString replaceReadmeSection(const QString &readme, const QString &begin, const QString &end, const QString &body)
{
    qsizetype start = 0, stop = 0;
    if (!sectionBounds(readme, begin, end, &start, &stop))
        return QString();
    // Everything before the section, including the begin line, and everything from the end marker
    // on is kept. A null return tells the caller that the markers are missing.
    return readme.left(start) + body + readme.mid(stop);
}

HelpText parseHelp(const QString &help)
{
    HelpText out;
    QString text = help;
    // CRLF, LFCR and lone CR endings all become '\n' before splitting. The order matters:
    // replacing lone '\r' first would turn each CRLF into two newlines and split paragraphs.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A parser option line has 1 to 4 leading spaces and a term starting with '-', then two or
    // more spaces or tabs, then the meaning. The lazy term match stops at the first such gap, so "
    // -p, --port <port>  Port" gives the term "-p, --port <port>".
    static const QRegularExpression parserOption(QStringLiteral("^ {1,4}(-\\S.*?)(?: {2,}|\\t+)(.*)$"));
    // A help box line has any indent and a term without tabs, then one or more tabs, then the
    // meaning; this form is tried only when the line holds a tab.
    static const QRegularExpression boxOption(QStringLiteral("^\\s+(\\S[^\\t]*?)\\t+(.*)$"));
    QString paragraph;
    auto endParagraph = [&] {
        if (!paragraph.isEmpty())
            out.paragraphs.append(paragraph);
        paragraph.clear();
    };
    // Set only after an option line and cleared by every other kind of line, so a continuation can
    // only follow an option or another continuation.
    bool lastWasOption = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.isEmpty()) {
            endParagraph();
            lastWasOption = false;
            continue;
        }
        // Headings of the option list and the usage line are the page's own sections.
        if (t.startsWith(QLatin1String("Usage:")) || t == QLatin1String("Options:")
            || t == QLatin1String("Arguments:") || t.endsWith(QLatin1String("Switches:"))) {
            endParagraph();
            lastWasOption = false;
            continue;
        }
        QRegularExpressionMatch m = parserOption.match(line);
        if (!m.hasMatch() && line.contains(QLatin1Char('\t')))
            m = boxOption.match(line);
        if (m.hasMatch()) {
            endParagraph();
            out.options.append({m.captured(1).trimmed(), m.captured(2).trimmed()});
            lastWasOption = true;
            continue;
        }
        // Deeper-indented lines continue the option above.
        if (lastWasOption && line.startsWith(QLatin1String("      "))) {
            out.options.last().text += QLatin1Char(' ') + t;
            continue;
        }
        // Any other non-empty line joins the current paragraph with single spaces, so wrapped
        // lines of prose become one paragraph.
        lastWasOption = false;
        if (!paragraph.isEmpty())
            paragraph += QLatin1Char(' ');
        paragraph += t;
    }
    endParagraph();
    return out;
}

QString escapeRoff(const QString &text)
{
    QString out;
    // Reserves a little room for the two-character escapes.
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        // A backslash becomes "\e" and a hyphen "\-", so every hyphen in names and switches is
        // printed as a minus sign.
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\e");
        else if (c == QLatin1Char('-'))
            out += QStringLiteral("\\-");
        else
            out += c;
    }
    // A line starting with a dot or a quote would be read as a request.
    if (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('\'')))
        out.prepend(QStringLiteral("\\&"));
    return out;
}

QString renderManPage(const ManPage &page)
{
    QString out;
    const QString upper = page.name.toUpper();
    // Each chained arg() fills the lowest placeholder still unfilled: the upper-case name becomes
    // %1, the section %2, and the three-argument call fills %3 to %5 with the date, name and
    // version.
    out += QStringLiteral(".TH %1 %2 \"%3\" \"%4 %5\" \"User Commands\"\n")
               .arg(escapeRoff(upper))
               .arg(page.section)
               .arg(page.date, escapeRoff(page.name), escapeRoff(page.version));
    out += QStringLiteral(".SH NAME\n%1 \\- %2\n").arg(escapeRoff(page.name), escapeRoff(page.summary));
    out += QStringLiteral(".SH SYNOPSIS\n.B %1\n%2\n")
               .arg(escapeRoff(page.name), escapeRoff(page.synopsis));
    // Writes ".PP" only between paragraphs, never before the first one, since the section heading
    // already starts a paragraph.
    auto paragraphs = [&out](const QStringList &list) {
        bool first = true;
        for (const QString &p : list) {
            if (!first)
                out += QStringLiteral(".PP\n");
            first = false;
            out += escapeRoff(p) + QLatin1Char('\n');
        }
    };
    // The page's own description comes first, followed by the paragraphs taken from the help text.
    QStringList description = page.description;
    description += page.help.paragraphs;
    if (!description.isEmpty()) {
        out += QStringLiteral(".SH DESCRIPTION\n");
        paragraphs(description);
    }
    if (!page.help.options.isEmpty() || !page.moreOptions.isEmpty()) {
        out += QStringLiteral(".SH OPTIONS\n");
        // Options from the help text come first, then the extra options, each as a tagged
        // paragraph with the term in bold.
        for (const HelpOption &o : page.help.options + page.moreOptions)
            out += QStringLiteral(".TP\n.B %1\n%2\n").arg(escapeRoff(o.term), escapeRoff(o.text));
    }
    for (const auto &section : page.sections) {
        out += QStringLiteral(".SH %1\n").arg(escapeRoff(section.first.toUpper()));
        paragraphs(section.second);
    }
    if (!page.seeAlso.isEmpty()) {
        out += QStringLiteral(".SH SEE ALSO\n");
        QStringList refs;
        for (const QString &ref : page.seeAlso) {
            // A reference such as "korvel-sim(1)" becomes ".BR korvel-sim (1)". With no '(', or
            // with '(' as the first character, the reference is only escaped, and its parenthesis
            // part is never escaped.
            const qsizetype paren = ref.indexOf(QLatin1Char('('));
            refs.append(paren > 0 ? QStringLiteral(".BR %1 %2").arg(escapeRoff(ref.left(paren)), ref.mid(paren))
                                  : escapeRoff(ref));
        }
        out += refs.join(QStringLiteral(" ,\n")) + QLatin1Char('\n');
    }
    return out;
}

} // namespace installdocs
