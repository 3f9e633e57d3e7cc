#pragma once

#include <filesystem>

// The two folders the program works with, fixed at start-up from the home folder. Nothing is
// created on disk here. Tests call fixLocations again with a temporary home.
void fixLocations(const std::filesystem::path &home);

// home/Desktop
const std::filesystem::path &desktopURL();
// home/Desktop/.kvastro: the hidden folder that holds everything under the rug.
const std::filesystem::path &rugFolder();
