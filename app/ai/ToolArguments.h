#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace velmora {

// Reading the arguments of a tool call and quoting values in the tools' answers.

// The argument under key when it is a JSON string; anything else (absent, a number, null) is none.
std::optional<QString> textOf(const QJsonObject& arguments, const QString& key);

// The text between straight double quotes, as the answers name files, slides and talks.
QString quoted(const QString& text);

} // namespace velmora
