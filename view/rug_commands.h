#pragma once

#include <QString>

#include <cstdint>

// Menu texts shared by the rug's context menu and the tray menu.
namespace RugCommandTitle {
inline const QString peek = QStringLiteral("Kikk under teppet");
inline const QString restore = QStringLiteral("Løft teppet – legg alt tilbake");
inline const QString sweep = QStringLiteral("Fei alt på skrivebordet under");
} // namespace RugCommandTitle

// "Ingenting under teppet", "1 ting under teppet", "12 ting under teppet".
QString itemCountTitle(std::int64_t count);
