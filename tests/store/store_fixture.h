#pragma once

#include "file_test_support.h"

#include "files/file_services.h"
#include "store/rug_batch.h"

#include <gtest/gtest.h>

// A temporary home with an empty Desktop; the store works on its folders, and the real home is
// never touched.
class TemporaryHome : public ::testing::Test
{
protected:
    TemporaryHome() { std::filesystem::create_directory(desktop()); }

    const std::filesystem::path &desktop() const { return folders.desktop; }
    const std::filesystem::path &rug() const { return folders.rug; }

    std::int64_t sweep(const std::vector<std::filesystem::path> &items,
                       const Rug::BatchControl &control = {})
    {
        return Rug::sweepInto(folders, items, control).moved;
    }
    std::int64_t lift() { return Rug::liftOnto(folders).moved; }

    filetest::Scratch home;
    const Rug::Folders folders = Rug::foldersOnDesktop(home / "Desktop");
};
