#include "files/posix_acl.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct NarrowCase
{
    const char *acl;
    mode_t mode;
    std::optional<mode_t> narrowed;
};

// Where a file system keeps no ACL, the bits stand in for it and must grant nobody more.
TEST(PosixAcl, BitsWithinTheAclGrantNobodyMore)
{
    const NarrowCase cases[] = {
        {"u::rw-,g::r--,o::r--", 0644, 0644},
        // The named user may write, but the owning group may do nothing.
        {"u::rw-,u:65534:rw-,g::---,m::rw-,o::---", 0660, 0600},
        // Others fall back to the bits, which a denied named group must not gain.
        {"u::rwx,g::r-x,g:65534:---,m::r-x,o::r-x", 0755, 0750},
        {"u::rwx,g::rwx,m::r-x,o::---", 0770, 0750},
        // A named user only reads, so neither the group class nor others may write.
        {"u::rwx,u:65534:r--,g::rwx,m::rwx,o::rwx", 0777, 0744},
        // The mask limits a named user before that user limits the rest.
        {"u::rw-,u:65534:rw-,g::r--,m::r--,o::rw-", 0646, 0644},
        {"u::rwx,g::r-x,o::r-x", 04755, 04755},
        {"u::rwx,g::r-x,o::r-x", 01775, 01755},
        // Not an ACL: no entry for others.
        {"u::rw-,g::r--", 0644, std::nullopt},
    };
    for (const NarrowCase &c : cases) {
        SCOPED_TRACE(c.acl);
        const files::Acl acl(acl_from_text(c.acl));
        ASSERT_TRUE(acl);
        EXPECT_EQ(files::modeWithinAcl(acl.get(), c.mode), c.narrowed);
    }
    EXPECT_EQ(files::modeWithinAcl(nullptr, 0644), std::nullopt);
}

} // namespace
