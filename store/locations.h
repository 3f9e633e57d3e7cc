#pragma once

#include <filesystem>

// The two folders the program works with, fixed at start-up: the Desktop folder (home/Desktop when
// none is given) and the rug folder in it. Nothing is created on disk here. Tests call
// fixLocations again with a temporary home.
void fixLocations(const std::filesystem::path &home,
                  const std::filesystem::path &desktopFolder = {});

// The Desktop folder
const std::filesystem::path &desktopURL();
// Desktop/.kvastro: the hidden folder that holds everything under the rug.
const std::filesystem::path &rugFolder();
