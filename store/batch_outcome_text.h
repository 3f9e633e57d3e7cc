#pragma once

#include "store/rug_batch.h"

#include <QString>

namespace Rug {

// Why an item stayed, as the end of a sentence whose subject is the item: "«a.txt» er åpen for
// skriving i et annet program".
QString refusalText(files::Refusal reason);

// Why a sweep of the whole Desktop moves nothing, as a sentence.
QString refusalText(DesktopSweepRefusal refusal);

// What to tell the user of a batch that left items where they were: a title saying how many of
// how many, and a body with the reasons of the first few by name. Empty when nothing stayed.
struct StayedNotice
{
    QString title;
    QString body;
    bool isEmpty() const { return title.isEmpty(); }
};
StayedNotice stayedNotice(const BatchOutcome &outcome);

// How many stayed items a notice names before it only counts the rest.
inline constexpr int namedInNotice = 3;

} // namespace Rug
