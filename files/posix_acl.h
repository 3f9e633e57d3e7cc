#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <sys/acl.h>
#include <sys/types.h>
#include <type_traits>

// POSIX ACLs (the access ACL, and the default ACL of a folder) go with a copy, as the permission
// bits do.
namespace files {

// An entry to read or write attributes on: through a descriptor where there is one, else by path
// (FIFOs, devices).
struct AttributeTarget
{
    int fd = -1;
    const std::filesystem::path *path = nullptr;
};

struct AclFree
{
    void operator()(acl_t acl) const { acl_free(acl); }
};
using Acl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// Copies the source's ACLs onto the copy, whose mode must already be set to `mode`. Where the copy
// carries ACLs of its own, inherited from the folder it was made in, they are removed unless the
// source has them too. Where the destination cannot hold an access ACL, the copy's mode is narrowed
// instead (see modeWithinAcl); a default ACL that cannot be held is dropped. False on any other
// failure.
bool copyAccessControl(AttributeTarget source, AttributeTarget copy, bool folder, mode_t mode,
                       bool mayHaveInherited, const std::filesystem::path &to);

// Whether the folder has a default ACL, that is, whether what is made in it inherits ACLs.
bool passesOnAcls(const std::filesystem::path &folder);

// Permission bits that grant no user or group more than the access ACL did: the owner keeps its
// entry; the group class gets the owning group's entry limited by the mask and by every named
// user's; others get their entry limited by every named user's and named group's, since without
// the ACL those fall back to the group or other bits. The set-id and sticky bits of mode stay.
// Empty when the ACL cannot be read.
std::optional<mode_t> modeWithinAcl(acl_t acl, mode_t mode);

} // namespace files
