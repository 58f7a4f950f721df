#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Texts made at build time for the installed client: the manual pages (from the
// programs' --help texts), the site-wide client.ini (the stored default file with the
// installation's paths) and the README's configuration reference (from the comments of
// the stored default file, so that the two cannot drift apart).
namespace installdocs {

// One group of the stored default configuration: the comment lines before it (without
// the '#') and its keys with their default values, in file order.
struct ConfigGroup
{
    QStringList comments;
    QList<QPair<QString, QString>> keys;
};
QList<ConfigGroup> configurationGroups(const QByteArray &defaultFile);

// The README's configuration reference: one table row per key of the default file.
QString configurationReference(const QByteArray &defaultFile);
// The README text between the two marker lines (exclusive), or a null string when the
// markers are missing.
QString readmeSection(const QString &readme, const QString &begin, const QString &end);
// The README with that part replaced (null when the markers are missing).
QString replaceReadmeSection(const QString &readme, const QString &begin, const QString &end, const QString &body);
extern const QString kConfigureBegin;
extern const QString kConfigureEnd;

// One option of a --help text: its switches as written ("-p, --port <port>") and what
// it does (continuation lines joined).
struct HelpOption
{
    QString term;
    QString text;
};
struct HelpText
{
    QStringList paragraphs;   // text outside the option list (usage line excluded)
    QList<HelpOption> options;
};
// Reads both the client's help box text (switch, tab, meaning) and a QCommandLineParser
// help text ("  -x, --long <value>  meaning", continuations indented).
HelpText parseHelp(const QString &help);

struct ManPage
{
    QString name;       // program name
    int section = 1;
    QString date;       // "YYYY-MM-DD"
    QString version;
    QString summary;    // NAME line's text after the dash
    QString synopsis;
    QStringList description;              // paragraphs
    HelpText help;                        // OPTIONS
    QList<HelpOption> moreOptions;        // further options (written after those of --help)
    QList<QPair<QString, QStringList>> sections;   // further sections: title, paragraphs
    QStringList seeAlso;                  // "korvel-sim(1)"
};
// The page in man(7) format. Text is escaped (backslashes, leading dots and quotes,
// hyphens of switches).
QString renderManPage(const ManPage &page);
QString escapeRoff(const QString &text);

} // namespace installdocs
