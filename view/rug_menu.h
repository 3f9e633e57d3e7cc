#pragma once

#include <QKeySequence>
#include <QString>

#include <cstdint>
#include <vector>

// What a menu entry of the rug does when chosen; the rug view runs it (RugView::perform).
enum class RugAction {
    none,
    peekUnder,
    restoreAll,
    sweepWholeDesktop,
    quit,
};

// One entry of a rug menu, as data: a host draws it with its own means and hands the chosen
// entry's action back to the view.
struct RugMenuEntry
{
    QString title; // empty for a separator
    bool separator = false;
    bool enabled = true;
    RugAction action = RugAction::none;
    QKeySequence shortcut; // shown beside the title; only quitting has one
};

using RugMenu = std::vector<RugMenuEntry>;

// Menu texts shared by the rug's context menu and the tray menu.
namespace RugCommandTitle {
inline const QString peek = QStringLiteral("Kikk under teppet");
inline const QString restore = QStringLiteral("Løft teppet – legg alt tilbake");
inline const QString sweep = QStringLiteral("Fei alt på skrivebordet under");
} // namespace RugCommandTitle

// "Ingenting under teppet", "1 ting under teppet", "12 ting under teppet".
QString itemCountTitle(std::int64_t count);

// The rug's context menu for a count of items under it: the count (inactive), the three commands
// and quitting.
RugMenu rugContextMenu(std::int64_t count);
