/*
 * Built-in captions for the login and message windows, looked up by the same indices as the text
 * table.
 */
#include "app/ui/UiTexts.h"

QString builtinUiText(int index)
{
    switch (index) {
    case 4: return QStringLiteral("C");
    case 18: return QStringLiteral("Ootan serverilt vastust.");
    case 21: return QStringLiteral("Kontrollib kasutajat.");
    case 26: return QStringLiteral("Teade");
    case 48: return QStringLiteral("Dispetser on sisse loginud.");
    case 49: return QStringLiteral("Dispetser pole sisse loginud.");
    case 50: return QStringLiteral("Registreerimine");
    case 51: return QStringLiteral("Dispetseri registreerimine");
    case 52: return QStringLiteral("Vigane kasutajanimi või salasõna!");
    case 53: return QStringLiteral("Kasutajanimi");
    case 54: return QStringLiteral("Salasõna");
    case 55: return QStringLiteral("Logged out.");
    case 56: return QStringLiteral("Logi sisse");
    case 57: return QStringLiteral("Logi välja");
    // An index without a built-in text yields its own number, for example 97 gives "97", so a
    // missing caption stays visible instead of becoming an empty label.
    default: return QString::number(index);
    }
}
