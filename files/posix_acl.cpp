#include "posix_acl.h"

#include "file_log.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace files {

namespace fs = std::filesystem;

namespace {

constexpr const char *accessAcl = "system.posix_acl_access";
constexpr const char *defaultAcl = "system.posix_acl_default";

bool cannotHold(int error)
{
    // EINVAL: the destination knows ACLs but not these (identities it cannot map).
    return error == ENOTSUP || error == EINVAL;
}

ssize_t getAttribute(AttributeTarget target, const char *name, void *value, std::size_t size)
{
    return target.fd >= 0 ? ::fgetxattr(target.fd, name, value, size)
                          : ::lgetxattr(target.path->c_str(), name, value, size);
}

// The attribute's value; empty optional and errno ENODATA when it is absent.
std::optional<std::string> readAttribute(AttributeTarget target, const char *name)
{
    for (;;) {
        const ssize_t wanted = getAttribute(target, name, nullptr, 0);
        if (wanted < 0)
            return std::nullopt;
        std::string value(static_cast<std::size_t>(wanted), '\0');
        const ssize_t size = getAttribute(target, name, value.data(), value.size());
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            return value;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
}

int setAttribute(AttributeTarget target, const char *name, const std::string &value)
{
    return target.fd >= 0 ? ::fsetxattr(target.fd, name, value.data(), value.size(), 0)
                          : ::lsetxattr(target.path->c_str(), name, value.data(), value.size(), 0);
}

int removeAttribute(AttributeTarget target, const char *name)
{
    return target.fd >= 0 ? ::fremovexattr(target.fd, name)
                          : ::lremovexattr(target.path->c_str(), name);
}

int changeMode(AttributeTarget target, mode_t mode)
{
    return target.fd >= 0 ? ::fchmod(target.fd, mode) : ::chmod(target.path->c_str(), mode);
}

bool fail(const char *what, const fs::path &to)
{
    const int error = errno;
    qCDebug(lcFiles) << "copy failed:" << what << logged(to) << std::strerror(error);
    return false;
}

std::uint32_t little(const unsigned char *bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

} // namespace

std::optional<mode_t> modeWithinAcl(std::string_view acl, mode_t mode)
{
    // A little-endian version 2 header, then entries of tag (16 bits), permissions (16), id (32).
    constexpr std::size_t header = 4, entrySize = 8;
    const auto *bytes = reinterpret_cast<const unsigned char *>(acl.data());
    if (acl.size() < header || (acl.size() - header) % entrySize != 0 || little(bytes, 4) != 2)
        return std::nullopt;
    enum : std::uint32_t {
        userObj = 1,
        user = 2,
        groupObj = 4,
        group = 8,
        mask = 0x10,
        other = 0x20
    };
    std::uint32_t owner = 0, owningGroup = 0, others = 0, maskBits = 7;
    std::uint32_t namedUsers = 7, namedGroups = 7;
    for (std::size_t at = header; at < acl.size(); at += entrySize) {
        const std::uint32_t tag = little(bytes + at, 2);
        const std::uint32_t permissions = little(bytes + at + 2, 2) & 7;
        switch (tag) {
        case userObj:
            owner = permissions;
            break;
        case user:
            namedUsers &= permissions;
            break;
        case groupObj:
            owningGroup = permissions;
            break;
        case group:
            namedGroups &= permissions;
            break;
        case mask:
            maskBits = permissions;
            break;
        case other:
            others = permissions;
            break;
        default:
            return std::nullopt;
        }
    }
    namedUsers &= maskBits;
    namedGroups &= maskBits;
    const std::uint32_t groupClass = owningGroup & maskBits & namedUsers;
    const std::uint32_t otherClass = others & namedUsers & namedGroups;
    return (mode & 07000) | owner << 6 | groupClass << 3 | otherClass;
}

bool passesOnAcls(const fs::path &folder)
{
    return ::getxattr(folder.c_str(), defaultAcl, nullptr, 0) > 0;
}

bool copyAccessControl(AttributeTarget source, AttributeTarget copy, bool folder, mode_t mode,
                       bool mayHaveInherited, const fs::path &to)
{
    for (const char *name : {accessAcl, defaultAcl}) {
        if (name == defaultAcl && !folder)
            break;
        const std::optional<std::string> value = readAttribute(source, name);
        if (!value) {
            if (errno != ENODATA && errno != ENOTSUP)
                return fail("read ACL", to);
            if (mayHaveInherited && removeAttribute(copy, name) != 0 && errno != ENODATA
                && errno != ENOTSUP)
                return fail("remove inherited ACL", to);
            continue;
        }
        if (setAttribute(copy, name, *value) == 0)
            continue;
        if (!cannotHold(errno))
            return fail("write ACL", to);
        if (name == defaultAcl) {
            qCDebug(lcFiles) << "destination keeps no default ACL:" << logged(to);
            continue;
        }
        const mode_t narrowed = modeWithinAcl(*value, mode).value_or(mode & 07700);
        qCDebug(lcFiles) << "destination keeps no ACL, mode narrowed to" << Qt::oct << narrowed
                         << logged(to);
        if (changeMode(copy, narrowed) != 0)
            return fail("narrow mode", to);
    }
    return true;
}

} // namespace files
