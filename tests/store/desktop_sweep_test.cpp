/*
 * Tests which items a sweep leaves where they are and what the user is then told. The first tests
 * compare Desktop paths with the home on disk, then run whole-Desktop sweeps and drops and read
 * the counts, the refusal and the stayed items off the returned BatchOutcome. The last tests need
 * no files: they build such outcomes by hand and check the Norwegian title and body made from
 * them, and that the listed reasons all read differently.
 */
#include "store_fixture.h"

#include "store/batch_outcome_text.h"
#include "store/rug_batch.h"

using namespace filetest;
using Refusal = std::optional<Rug::DesktopSweepRefusal>;

namespace {

constexpr auto isHome = Rug::DesktopSweepRefusal::desktopIsHome;
constexpr auto holdsHome = Rug::DesktopSweepRefusal::desktopHoldsHome;

// A Desktop folder that is home, or holds it, is never swept whole: that would take every folder
// of home under the rug. Paths are relative to a scratch folder holding the home "u".
TEST(WholeDesktopRefusal, TheHomeFolderAndWhatHoldsItAreNeverSwept)
{
    Scratch scratch;
    const fs::path home = scratch / "u";
    fs::create_directories(home / "Skrivebord");
    fs::create_directories(scratch / "data" / "desk");
    // Two links lead to the home, "to home" and "data/home link", so a case can reach it by one
    // path as the Desktop and by another as the home. The home's own "Desktop" link leads out to
    // data/desk, which is an ordinary folder to sweep.
    fs::create_directory_symlink(home, scratch / "to home");
    fs::create_directory_symlink(scratch / "data" / "desk", home / "Desktop");
    fs::create_directory_symlink(scratch / "u", scratch / "data" / "home link");
    // The paths must be compared by the folders they lead to, whole name by whole name. As plain
    // text "u2" starts with "u" and would pass for something inside the home, while "to home" and
    // "data/home link" would look unrelated though both are the home. "Desktop2" and "u2" do not
    // exist, and a missing folder must give no refusal rather than an error.
    struct
    {
        const char *what;
        fs::path desktop;
        fs::path home;
        Refusal expected;
    } const cases[] = {
        {"home", home, home, isHome},
        {"$HOME/", home.native() + "/", home, isHome},
        {"home with a dot", home / ".", home, isHome},
        {"a link to home", scratch / "to home", home, isHome},
        {"home reached through a link", scratch / "to home", scratch / "data" / "home link",
         isHome},
        {"the folder above home", scratch.path(), home, holdsHome},
        {"/", "/", home, holdsHome},
        {"above a home that is a link", scratch.path(), scratch / "data" / "home link", holdsHome},
        {"a normal Desktop", home / "Skrivebord", home, std::nullopt},
        {"a Desktop that links elsewhere", home / "Desktop", home, std::nullopt},
        {"a Desktop not made yet", home / "Desktop2", home, std::nullopt},
        {"a sibling whose name starts as home's", scratch / "u2", home, std::nullopt},
        {"a home below the Desktop's sibling", scratch / "data", home, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Rug::wholeDesktopRefusal(c.desktop, c.home), c.expected) << c.what;
}

// With the home as the Desktop the whole-Desktop sweep moves nothing and says why; a drop still
// sweeps what it brings.
TEST(WholeDesktopRefusal, TheSweepMovesNothingButDropsStillWork)
{
    // The second round names the same home through a link, so the refusal can't rest on the two
    // paths being spelled alike.
    for (const bool throughALink : {false, true}) {
        Scratch scratch;
        const fs::path home = scratch / "home";
        fs::create_directories(home / "Documents");
        writeFile(home / "Documents" / "letter.txt", "dear");
        writeFile(home / "notes.txt", "kept");
        fs::create_directory_symlink(home, scratch / "link");
        const Rug::Folders folders = Rug::foldersOnDesktop(throughALink ? scratch / "link" : home);
        // Taken before the sweep, because a sweep makes the rug folder inside the Desktop, which
        // here is the home. The equal manifests below show that the refusal comes before that
        // step.
        const Manifest before = manifestOf(home);

        const Rug::BatchOutcome outcome
            = Rug::sweepDesktop(folders, home, files::listFolder(folders.desktop, true).value());
        EXPECT_EQ(outcome.refused, isHome) << throughALink;
        EXPECT_EQ(outcome.moved, 0);
        EXPECT_EQ(manifestOf(home), before) << "not even the rug folder is made";

        // A drop names its items one by one, so it isn't held back by the Desktop being the home.
        // Only now does the rug folder appear, with the one dropped file in it.
        EXPECT_EQ(Rug::sweepInto(folders, {home / "notes.txt"}).moved, 1);
        EXPECT_EQ(namesIn(home / ".kvastro"), std::vector<std::string> {"notes.txt"});
    }
}

TEST_F(TemporaryHome, TheWholeDesktopIsSweptWhenItIsNotHome)
{
    // One plain and one hidden file: the hidden one stays on the Desktop and isn't counted as
    // moved, so the sweep reports 1.
    writeFile(desktop() / "a.txt", "a");
    writeFile(desktop() / ".hidden", "stays");
    const Rug::BatchOutcome outcome
        = Rug::sweepDesktop(folders, home.path(), files::listFolder(desktop(), true).value());
    EXPECT_FALSE(outcome.refused);
    EXPECT_EQ(outcome.moved, 1);
    EXPECT_EQ(namesIn(rug()), std::vector<std::string> {"a.txt"});
    EXPECT_EQ(namesIn(desktop()), (std::vector<std::string> {".hidden", ".kvastro"}));
}

// What a batch reports of each item that stays, with the reason the notification gives.
TEST_F(TemporaryHome, EveryItemThatStaysComesWithItsReason)
{
    // Four items cover four outcomes: one moves, one doesn't exist, one is the Desktop itself, and
    // one is under the rug already. The last is left out of the count, so 3 are asked for, 1 moves
    // and 2 stay.
    writeFile(desktop() / "moves.txt", "m");
    fs::create_directory(rug());
    writeFile(rug() / "under.txt", "already under the rug");
    const Rug::BatchOutcome outcome = Rug::sweepInto(
        folders, {desktop() / "moves.txt", desktop() / "gone.txt", desktop(), rug() / "under.txt"});
    EXPECT_EQ(outcome.moved, 1);
    EXPECT_EQ(outcome.asked, 3) << "what lies under the rug already is not asked for";
    // An ASSERT, because the lines below index the list and must not run on a shorter one. The
    // stayed items keep the order in which they were dropped.
    ASSERT_EQ(outcome.stayed.size(), 2u);
    EXPECT_EQ(outcome.stayed[0].item, desktop() / "gone.txt");
    EXPECT_EQ(outcome.stayed[0].failure.reason, files::Refusal::notFound);
    EXPECT_EQ(outcome.stayed[1].item, desktop());
    EXPECT_EQ(outcome.stayed[1].failure.reason, files::Refusal::notMovable);
}

// Cancelled before it starts, a batch walks, lists and moves nothing; its items stay, each
// said to be cancelled.
TEST_F(TemporaryHome, ACancelledBatchLooksAtNothing)
{
    for (int i = 0; i < 3; ++i)
        writeFile(desktop() / ("f" + std::to_string(i)), "x");
    // The control holds only a pointer to the flag, so the flag has to outlive the sweep. It is
    // set before the call, so the batch finds itself cancelled at the first item.
    const std::atomic<bool> cancel = true;
    Rug::BatchControl control;
    control.cancel = &cancel;
    const Rug::BatchOutcome outcome
        = Rug::sweepInto(folders, {desktop() / "f0", desktop() / "f1", desktop() / "f2"}, control);
    EXPECT_EQ(outcome.moved, 0);
    ASSERT_EQ(outcome.stayed.size(), 3u);
    for (const Rug::StayedItem &stayed : outcome.stayed)
        EXPECT_EQ(stayed.failure.reason, files::Refusal::cancelled);
    // The three files and the rug folder, which is made even for a cancelled batch.
    EXPECT_EQ(namesIn(desktop()).size(), 4u);
}

// Builds a stayed item whose failure names the item itself, unless inner gives a file deeper
// inside it as the one that caused the refusal.
Rug::StayedItem stayed(const fs::path &item, files::Refusal reason, const fs::path &inner = {})
{
    return {item, {reason, inner.empty() ? item : inner, 0}};
}

TEST(StayedNotice, SaysHowManyStayedOfHowManyAndWhyByName)
{
    using files::Refusal;
    // Within this test Refusal is the reason one item stays; the using-declaration hides the
    // file's alias of the same name, which is about the whole Desktop.
    const fs::path d = "/home/kari/Skrivebord";
    // Works out moved from the other two figures so that the counts agree: 10 asked with 5 stayed
    // gives 5 moved, and the title says "5 av 10".
    const auto outcome
        = [](Rug::BatchKind kind, std::int64_t asked, std::vector<Rug::StayedItem> items) {
              Rug::BatchOutcome o;
              o.kind = kind;
              o.asked = asked;
              o.moved = asked - std::int64_t(items.size());
              o.stayed = std::move(items);
              return o;
          };
    // Only the refusal is set in these two. The notice must then speak of the whole Desktop
    // instead of counting items.
    Rug::BatchOutcome refused;
    refused.refused = isHome;
    Rug::BatchOutcome holds;
    holds.refused = holdsHome;
    // Where a file inside a folder is to blame, the body gives its path from the dropped folder
    // down, "Bilder/ferie/1.jpg", not the full path. At most three items are named and the rest
    // counted: five stayed items give three lines and "… og 2 til". When everything moved, title
    // and body are both empty.
    struct
    {
        const char *what;
        Rug::BatchOutcome outcome;
        QString title;
        QString body;
    } const cases[] = {
        {"everything moved", outcome(Rug::BatchKind::sweep, 4, {}), {}, {}},
        {"one open file",
         outcome(Rug::BatchKind::sweep, 3, {stayed(d / "logg.txt", Refusal::openForWriting)}),
         QStringLiteral("1 av 3 ble ikke feid under teppet"),
         QStringLiteral("«logg.txt» er åpen for skriving i et annet program.")},
        {"a file inside a folder",
         outcome(Rug::BatchKind::sweep, 1,
                 {stayed(d / "Bilder", Refusal::notLeasable, d / "Bilder" / "ferie" / "1.jpg")}),
         QStringLiteral("1 av 1 ble ikke feid under teppet"),
         QStringLiteral("«Bilder/ferie/1.jpg» kan ikke flyttes trygt til en annen disk (en annen "
                        "brukers fil, eller et filsystem som ikke sier fra om skriving).")},
        {"more than are named",
         outcome(Rug::BatchKind::sweep, 10,
                 {stayed(d / "a", Refusal::noSpace), stayed(d / "b", Refusal::notFound),
                  stayed(d / "c", Refusal::permissionDenied), stayed(d / "d", Refusal::failed),
                  stayed(d / "e", Refusal::failed)}),
         QStringLiteral("5 av 10 ble ikke feid under teppet"),
         QStringLiteral("«a» får ikke plass.\n«b» finnes ikke lenger.\n«c» kan ikke leses eller "
                        "fjernes med dine rettigheter.\n… og 2 til.")},
        {"a lift",
         outcome(Rug::BatchKind::lift, 2,
                 {stayed(d / ".kvastro" / "x.iso", Refusal::sourceNotRemovable)}),
         QStringLiteral("1 av 2 ble liggende under teppet"),
         QStringLiteral("«x.iso» kunne ikke fjernes der den lå.")},
        {"the Desktop is home", refused, QStringLiteral("Skrivebordet ble ikke feid under teppet"),
         QStringLiteral("«Fei alt på skrivebordet under» flytter ingenting her: skrivebordsmappen "
                        "er hjemmemappen din.")},
        {"the Desktop holds home", holds, QStringLiteral("Skrivebordet ble ikke feid under teppet"),
         QStringLiteral("«Fei alt på skrivebordet under» flytter ingenting her: skrivebordsmappen "
                        "holder hjemmemappen din.")},
    };
    for (const auto &c : cases) {
        const Rug::StayedNotice notice = Rug::stayedNotice(c.outcome);
        EXPECT_EQ(notice.title, c.title) << c.what;
        EXPECT_EQ(notice.body, c.body) << c.what;
    }
}

TEST(StayedNotice, EveryReasonHasWordsOfItsOwn)
{
    using files::Refusal;
    // The list is written out by hand, so a reason added to the enum is covered only once it is
    // added here too.
    const Refusal reasons[] = {Refusal::notFound,
                               Refusal::permissionDenied,
                               Refusal::openForWriting,
                               Refusal::notLeasable,
                               Refusal::noSpace,
                               Refusal::changedDuringCopy,
                               Refusal::sourceNotRemovable,
                               Refusal::notMovable,
                               Refusal::nameTaken,
                               Refusal::cancelled,
                               Refusal::failed};
    // A set keeps equal texts once, so two reasons sharing their words would leave 10 entries for
    // the 11 reasons and fail the count.
    QSet<QString> texts;
    for (const Refusal reason : reasons)
        texts.insert(Rug::refusalText(reason));
    EXPECT_EQ(texts.size(), qsizetype(std::size(reasons)));
}

} // namespace
