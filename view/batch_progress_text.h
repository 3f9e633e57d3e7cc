#pragma once

#include "store/rug_batch.h"

#include <QString>

#include <cstdint>

// What a running batch is doing and how far it is, for tool tips: "Feier under teppet: 3 av 120",
// with the data when something is copied to another disk ("… – 1,2 GB av 4,5 GB").
QString batchProgressText(const Rug::BatchProgress &progress);

// A size in decimal units, the Norwegian way, with at most one decimal: "50 MB", "1,2 GB".
QString decimalSizeText(std::uint64_t bytes);
