/*
 * Keeps the rug lifted while the store works on the batches this view asked for, and flops it as
 * each one ends. Awaited batches sit in a map keyed by id; progress or completion that does not
 * match it is ignored. The held lifts are dropped only when neither a batch nor a delayed command
 * is outstanding.
 */
#include "rug_view.h"

#include "batch_progress_text.h"

void RugView::awaitBatch(RugStore::BatchId batch, FlopAfter flop)
{
    awaited[batch] = flop;
}

void RugView::awaitCommand(std::optional<RugStore::BatchId> batch, FlopAfter flop)
{
    --commandsComing;
    if (batch)
        awaitBatch(*batch, flop);
    else if (awaited.empty() && commandsComing == 0)
        heldLifts.reset();
}

void RugView::batchProgressed(RugStore::BatchId batch, const Rug::BatchProgress &progress)
{
    // The first batch still awaited is the one that runs: the store runs them in order.
    if (awaited.empty() || awaited.begin()->first != batch)
        return;
    shownProgress = progress;
    setToolTip(batchProgressText(progress));
    markChanged |= progressMarkPixels();
    frameWanted();
}

void RugView::batchFinished(RugStore::BatchId batch, std::int64_t moved)
{
    const auto found = awaited.find(batch);
    if (found == awaited.end())
        return;
    const FlopAfter flop = found->second;
    awaited.erase(found);
    if (shownProgress) {
        markChanged |= progressMarkPixels();
        shownProgress.reset();
        setToolTip(restingToolTip);
    }
    if (awaited.empty() && commandsComing == 0)
        heldLifts.reset();
    dropFlop(moved > 0 ? flop.moved : flop.nothing);
    // dropFlop() zeroes the base targets, so this has to follow it: while other work is
    // outstanding the corners rise again to the held lifts.
    baseTargets = restingTargets();
}

std::array<double, 4> RugView::restingTargets() const
{
    return heldLifts.value_or(std::array<double, 4> {});
}
