#pragma once

#include <filesystem>

namespace platform {

// Shows the folder in the desktop's file manager; a failure is silent.
void openInFileBrowser(const std::filesystem::path &folder);

} // namespace platform
