/*
 * Builds the rug's context menu as plain data, with the item count as its heading. Entries carry
 * an action and run nothing themselves.
 */
#include "rug_menu.h"

QString itemCountTitle(std::int64_t count)
{
    // "Ting" is the same in singular and plural, so only zero needs a text of its own.
    return count == 0 ? QStringLiteral("Ingenting under teppet")
                      : QString::number(count) + QStringLiteral(" ting under teppet");
}

RugMenu rugContextMenu(std::int64_t count)
{
    // Separators and the count are disabled and carry RugAction::none; the commands stay enabled
    // even at a count of zero.
    const RugMenuEntry separator {{}, true, false, RugAction::none, {}};
    return {
        {itemCountTitle(count), false, false, RugAction::none, {}},
        separator,
        {RugCommandTitle::peek, false, true, RugAction::peekUnder, {}},
        {RugCommandTitle::restore, false, true, RugAction::restoreAll, {}},
        {RugCommandTitle::sweep, false, true, RugAction::sweepWholeDesktop, {}},
        separator,
        {QStringLiteral("Avslutt"), false, true, RugAction::quit,
         QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
}
