#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include <unistd.h>

namespace files {

// Closes a descriptor when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : fd(fd)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(Descriptor &&other) noexcept
        : fd(std::exchange(other.fd, -1))
    {
    }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        Descriptor(std::move(other)).swap(*this);
        return *this;
    }

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    // Closes now; false when the file system reports a write it could not complete.
    bool close() { return ::close(std::exchange(fd, -1)) == 0; }

private:
    void swap(Descriptor &other) noexcept { std::swap(fd, other.fd); }
    int fd;
};

// An entry named in a folder that is held open: whatever happens to the names above that folder
// (a rename, a symbolic link put in its place), the entry is looked for, made and removed in the
// same folder. The path is how it was named when found, for the log.
struct EntryAt
{
    int folder = -1;
    std::string name;
    std::filesystem::path path;
};

// The folder that holds the entry at path, opened (for reading where it may be, else only to name
// entries in it), and the entry's name there. folder is invalid, with errno set, when it cannot
// be opened.
class HeldEntry
{
public:
    explicit HeldEntry(const std::filesystem::path &path);

    bool valid() const { return folder.valid(); }
    const EntryAt &entry() const { return at; }

private:
    Descriptor folder;
    EntryAt at;
};

// A path by which path-only interfaces reach an entry of a held folder.
std::filesystem::path procPath(const EntryAt &entry);

} // namespace files
