#pragma once

#include <filesystem>
#include <vector>

class QMimeData;

namespace platform {

// The local file paths a drag carries, in order, byte for byte as the URLs encode them (a name that
// is not valid UTF-8 survives). Other URLs are left out: those of another host than localhost, and
// those whose path decodes to a NUL byte.
std::vector<std::filesystem::path> droppedFiles(const QMimeData *mime);

} // namespace platform
