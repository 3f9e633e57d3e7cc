#pragma once

#include "file_test_support.h"

#include "files/file_services.h"
#include "store/locations.h"

#include <gtest/gtest.h>

#include <cstdlib>

// A temporary home with an empty Desktop; the real home is never touched.
class TemporaryHome : public ::testing::Test
{
protected:
    TemporaryHome()
    {
        ::setenv("HOME", home.path().c_str(), 1);
        fixLocations(files::homeFolder());
        std::filesystem::create_directory(desktopURL());
    }

    filetest::Scratch home;
};
