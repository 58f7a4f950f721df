#pragma once

#include <QString>

#include <functional>

// Where the login and message windows take their captions: a text table lookup by
// index. The windows are handed one; until the text table is wired in they use the
// built-in texts of the indices they need (4, 18, 21, 26, 48 to 57).
using TextSource = std::function<QString(int index)>;

QString builtinUiText(int index);
