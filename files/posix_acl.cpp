/*
 * Carries POSIX ACLs from a source to its copy, falling back to permission bits where the
 * destination cannot hold them. copyAccessControl handles the access ACL first and then, for
 * folders, the default one: it reads from the source and either writes to the copy or clears what
 * the copy inherited. The helpers report failure through errno, so it has to be examined before
 * another call can change it.
 */
#include "posix_acl.h"

#include "file_log.h"

#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace files {

namespace fs = std::filesystem;

namespace {

bool cannotHold(int error)
{
    // EINVAL: the destination knows ACLs but not these (identities it cannot map).
    return error == ENOTSUP || error == EINVAL;
}

// libacl reaches a default ACL by name only; a descriptor's own name in /proc still names the
// folder it was opened as, whatever happened to its path since.
std::string nameOf(AttributeTarget target)
{
    return target.fd >= 0 ? "/proc/self/fd/" + std::to_string(target.fd) : target.path->native();
}

Acl readAcl(AttributeTarget target, acl_type_t type)
{
    if (type == ACL_TYPE_ACCESS && target.fd >= 0)
        return Acl(acl_get_fd(target.fd));
    return Acl(acl_get_file(nameOf(target).c_str(), type));
}

int writeAcl(AttributeTarget target, acl_type_t type, acl_t acl)
{
    if (type == ACL_TYPE_ACCESS && target.fd >= 0)
        return acl_set_fd(target.fd, acl);
    return acl_set_file(nameOf(target).c_str(), type, acl);
}

// Takes off an ACL the copy inherited: an access ACL gives way to the plain bits of mode, which
// the kernel then keeps without one.
int removeAcl(AttributeTarget target, acl_type_t type, mode_t mode)
{
    if (type == ACL_TYPE_DEFAULT)
        return acl_delete_def_file(nameOf(target).c_str());
    // Holds just the owner, group and other entries, which is what the mode alone can express.
    const Acl plain(acl_from_mode(mode));
    return plain ? writeAcl(target, type, plain.get()) : -1;
}

// More than the permission bits say: named entries, or a mask; any default ACL at all.
bool extended(acl_t acl, acl_type_t type)
{
    return type == ACL_TYPE_ACCESS ? acl_equiv_mode(acl, nullptr) == 1 : acl_entries(acl) > 0;
}

int changeMode(AttributeTarget target, mode_t mode)
{
    return target.fd >= 0 ? ::fchmod(target.fd, mode) : ::chmod(target.path->c_str(), mode);
}

bool fail(const char *what, const fs::path &to)
{
    // Saved before logging, which may change errno. The result is false in every case, so callers
    // can return it directly.
    const int error = errno;
    qCDebug(lcFiles) << "copy failed:" << what << logged(to) << std::strerror(error);
    return false;
}

} // namespace

std::optional<mode_t> modeWithinAcl(acl_t acl, mode_t mode)
{
    // A valid ACL has one entry each for owner, owning group and others, and a mask whenever there
    // are named entries, so the loop below cannot miss one of these.
    if (!acl || acl_valid(acl) != 0)
        return std::nullopt;
    // The mask and the named sets start at 7, which leaves the bits unchanged when ANDed, so
    // absent entries limit nothing.
    mode_t owner = 0, owningGroup = 0, others = 0, maskBits = 7;
    mode_t namedUsers = 7, namedGroups = 7;
    acl_entry_t entry;
    int found = acl_get_entry(acl, ACL_FIRST_ENTRY, &entry);
    for (; found == 1; found = acl_get_entry(acl, ACL_NEXT_ENTRY, &entry)) {
        acl_tag_t tag;
        acl_permset_t set;
        if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &set) != 0)
            return std::nullopt;
        const mode_t permissions = (acl_get_perm(set, ACL_READ) == 1 ? 4 : 0)
            | (acl_get_perm(set, ACL_WRITE) == 1 ? 2 : 0)
            | (acl_get_perm(set, ACL_EXECUTE) == 1 ? 1 : 0);
        switch (tag) {
        case ACL_USER_OBJ:
            owner = permissions;
            break;
        case ACL_USER:
            namedUsers &= permissions;
            break;
        case ACL_GROUP_OBJ:
            owningGroup = permissions;
            break;
        case ACL_GROUP:
            namedGroups &= permissions;
            break;
        case ACL_MASK:
            maskBits = permissions;
            break;
        case ACL_OTHER:
            others = permissions;
            break;
        default:
            return std::nullopt;
        }
    }
    if (found < 0)
        return std::nullopt;
    namedUsers &= maskBits;
    namedGroups &= maskBits;
    // Example: owner 7, a named user 4, owning group 6, mask 6, others 4. Named users become 4 & 6
    // = 4 and named groups 7 & 6 = 6, so the group class is 6 & 6 & 4 = 4 and others 4 & 4 & 6 =
    // 4. A mode of 02770 thus comes out as 02744.
    const mode_t groupClass = owningGroup & maskBits & namedUsers;
    const mode_t otherClass = others & namedUsers & namedGroups;
    return (mode & 07000) | owner << 6 | groupClass << 3 | otherClass;
}

bool passesOnAcls(const fs::path &folder)
{
    // A folder without a default ACL gives an empty ACL rather than null, hence the count of
    // entries.
    const Acl inherited(acl_get_file(folder.c_str(), ACL_TYPE_DEFAULT));
    return inherited && acl_entries(inherited.get()) > 0;
}

bool copyAccessControl(AttributeTarget source, AttributeTarget copy, bool folder, mode_t mode,
                       bool mayHaveInherited, const fs::path &to)
{
    for (const acl_type_t type : {ACL_TYPE_ACCESS, ACL_TYPE_DEFAULT}) {
        if (type == ACL_TYPE_DEFAULT && !folder)
            break;
        const Acl acl = readAcl(source, type);
        // ENOTSUP means the source's file system has no ACLs, which is handled like an ACL that
        // says no more than the mode.
        if (!acl && errno != ENOTSUP)
            return fail("read ACL", to);
        if (!acl || !extended(acl.get(), type)) {
            // ENODATA and ENOTSUP mean there was nothing to remove.
            if (mayHaveInherited && removeAcl(copy, type, mode) != 0 && errno != ENODATA
                && errno != ENOTSUP)
                return fail("remove inherited ACL", to);
            continue;
        }
        if (writeAcl(copy, type, acl.get()) == 0)
            continue;
        if (!cannotHold(errno))
            return fail("write ACL", to);
        if (type == ACL_TYPE_DEFAULT) {
            qCDebug(lcFiles) << "destination keeps no default ACL:" << logged(to);
            continue;
        }
        // With an ACL, the group bits of the mode show the mask, so keeping them could give the
        // owning group more than its entry did. If the ACL cannot be evaluated, group and others
        // get nothing: 0755 becomes 0700.
        const mode_t narrowed = modeWithinAcl(acl.get(), mode).value_or(mode & 07700);
        qCDebug(lcFiles) << "destination keeps no ACL, mode narrowed to" << Qt::oct << narrowed
                         << logged(to);
        if (changeMode(copy, narrowed) != 0)
            return fail("narrow mode", to);
    }
    return true;
}

} // namespace files
