/*
 * Tries moves that must fail and checks that each fails for the expected reason and leaves both
 * ends as they were. The item's manifest and the names in the destination folder are taken before
 * or around the move and compared after it. The first fixture moves within the test process; the
 * one derived from it moves in a child process running as uid 65534 and gets the reason back as a
 * number. Tests skip where a mount or the switch of user cannot be had.
 */
#include "file_test_support.h"

#include "files/file_services.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace filetest;

// Moves that must be refused with nothing written anywhere.
class Refusal : public ::testing::Test
{
protected:
    // The destination is compared by names only, so it may hold entries beforehand, while a
    // leftover partial copy would show as an extra name. Both snapshots must precede the move.
    void expectRefused(const fs::path &from, const fs::path &to,
                       files::Refusal reason = files::Refusal::notMovable)
    {
        const Manifest before = manifestOf(from);
        const std::vector<std::string> destination = namesIn(to.parent_path());
        const files::MoveResult moved = files::moveItem(from, to);
        // This ends only the helper, before the failure is dereferenced; the calling test goes on
        // with its next pair.
        ASSERT_FALSE(moved) << from << " -> " << to;
        EXPECT_EQ(moved.failure->reason, reason) << from << " -> " << to;
        EXPECT_EQ(manifestOf(from), before);
        EXPECT_EQ(namesIn(to.parent_path()), destination);
    }

    Scratch scratch;
};

TEST_F(Refusal, FolderIntoItselfOrItsSubfolder)
{
    const fs::path home = scratch / "home";
    makeRichTree(home / "Desktop");
    fs::create_directories(home / "Desktop" / ".kvastro");
    fs::create_symlink(home / "Desktop" / ".kvastro", scratch / "shortcut");

    expectRefused(home / "Desktop", home / "Desktop" / ".kvastro" / "Desktop");
    expectRefused(home, home / "Desktop" / ".kvastro" / "home");
    // The target's parent is the moved folder itself, not something deeper in it.
    expectRefused(home / "Desktop" / ".kvastro", home / "Desktop" / ".kvastro" / ".kvastro 2");
    // By its spelling this target lies outside Desktop; only following the link shows that it is
    // inside.
    expectRefused(home / "Desktop", scratch / "shortcut" / "Desktop");
}

TEST_F(Refusal, FolderIntoItselfAlsoWhenTheTargetIsAnotherFileSystem)
{
    const fs::path home = scratch / "home";
    makeRichTree(home / "Desktop");
    ScratchMount rug(home / "Desktop" / ".kvastro", "size=64m");
    if (!rug.mounted())
        GTEST_SKIP() << rug.why();

    expectRefused(home / "Desktop", home / "Desktop" / ".kvastro" / "Desktop");
    expectRefused(home, home / "Desktop" / ".kvastro" / "home");
}

TEST_F(Refusal, MountPointOrAFolderHoldingOne)
{
    makeRichTree(scratch / "my folder");
    ScratchMount inner(scratch / "my folder" / "usb stick", "size=4m");
    ScratchMount elsewhere(scratch / "elsewhere", "size=64m");
    if (!inner.mounted() || !elsewhere.mounted())
        GTEST_SKIP() << inner.why();
    writeFile(scratch / "my folder" / "usb stick" / "on-the-stick", "mounted data");
    fs::create_directory(scratch / "nearby");

    // The stick crosses file systems to either target, but "my folder" crosses only to
    // "elsewhere".
    for (const char *target : {"nearby", "elsewhere"}) {
        expectRefused(scratch / "my folder" / "usb stick", scratch / target / "usb stick");
        expectRefused(scratch / "my folder", scratch / target / "my folder");
    }
}

// Root ignores permissions, so these run as an ordinary user, on one file system and across two.
class Unprivileged : public Refusal
{
protected:
    void SetUp() override
    {
        if (!canSwitchToNobody())
            GTEST_SKIP() << "needs root to run the moves as an unprivileged user";
        if (!elsewhere.mounted())
            GTEST_SKIP() << elsewhere.why();
        ::chmod(scratch.path().c_str(), 0755);
        // Runs after the mount, so "elsewhere" here is the root of the mounted file system and not
        // the folder beneath it.
        for (const fs::path &folder :
             {scratch / "source", scratch / "nearby", scratch / "elsewhere"}) {
            fs::create_directories(folder);
            ::chown(folder.c_str(), nobody, nobody);
        }
    }
    // Makes the tree belong to the unprivileged user, as the user's own files do.
    static void giveAway(const fs::path &root)
    {
        ::lchown(root.c_str(), nobody, nobody);
        // Neither the iterator nor lchown follows links, so what a link leads to keeps its owner.
        for (const auto &entry : fs::recursive_directory_iterator(root))
            ::lchown(entry.path().c_str(), nobody, nobody);
    }
    void expectRefusedAsNobody(const fs::path &from, const char *name,
                               std::initializer_list<const char *> targets
                               = {"nearby", "elsewhere"},
                               files::Refusal reason = files::Refusal::permissionDenied)
    {
        for (const char *target : targets) {
            SCOPED_TRACE(target);
            const Manifest before = manifestOf(from);
            const fs::path to = scratch / target / name;
            // Only a number comes back from the child: 250 for a move that went through, otherwise
            // the reason. An empty answer, when the user could not be switched, matches no reason
            // and fails too.
            EXPECT_EQ(numberAsNobody([&] {
                          const files::MoveResult moved = files::moveItem(from, to);
                          return moved ? 250 : static_cast<int>(moved.failure->reason);
                      }),
                      static_cast<int>(reason));
            EXPECT_EQ(manifestOf(from), before);
            EXPECT_TRUE(namesIn(to.parent_path()).empty());
        }
    }

    // Initialised after the base's scratch folder and destroyed before it, so the unmount precedes
    // the folder's removal.
    ScratchMount elsewhere {scratch / "elsewhere", "size=64m"};
};

TEST_F(Unprivileged, FileInAReadOnlyFolder)
{
    writeFile(scratch / "source" / "file", "stuck here");
    giveAway(scratch / "source");
    ::chmod((scratch / "source").c_str(), 0555);
    expectRefusedAsNobody(scratch / "source" / "file", "file");
}

TEST_F(Unprivileged, FolderWithAReadOnlySubfolderAcrossFileSystems)
{
    makeRichTree(scratch / "source" / "tree");
    // Entries of a folder without write permission cannot be unlinked, so a copy could never be
    // followed by removing the whole source.
    giveAway(scratch / "source");
    ::chmod((scratch / "source" / "tree" / "sub").c_str(), 0555);
    // Within one file system a rename needs only the source folder's permission.
    expectRefusedAsNobody(scratch / "source" / "tree", "tree", {"elsewhere"});
}

TEST_F(Unprivileged, UnreadableFileInsideAFolderAcrossFileSystems)
{
    makeRichTree(scratch / "source" / "tree");
    writeFile(scratch / "source" / "tree" / "secret", "root only", 0600);
    // Must come before the secret is handed back to root, or it would be given away with the rest;
    // with mode 0600 the user then cannot read it.
    giveAway(scratch / "source");
    ::chown((scratch / "source" / "tree" / "secret").c_str(), 0, 0);
    // Within one file system a rename needs only the source folder's permission.
    expectRefusedAsNobody(scratch / "source" / "tree", "tree", {"elsewhere"});
}

TEST_F(Unprivileged, ItemOnAReadOnlyMount)
{
    ScratchMount stick(scratch / "usb stick", "size=4m,mode=0755,uid=65534,gid=65534");
    if (!stick.mounted())
        GTEST_SKIP() << stick.why();
    writeFile(scratch / "usb stick" / "file", "read-only medium");
    makeRichTree(scratch / "usb stick" / "tree");
    giveAway(scratch / "usb stick");
    // The tree has to be made and given away while the mount is still writable. The user owns
    // everything on it, so the read-only mount alone stands in the way.
    ASSERT_TRUE(stick.remountReadOnly());

    expectRefusedAsNobody(scratch / "usb stick" / "file", "file");
    expectRefusedAsNobody(scratch / "usb stick" / "tree", "tree");
}
