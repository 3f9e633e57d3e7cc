/*
 * Feeds text/uri-list data to platform::droppedFiles and checks that only local files come back,
 * in list order and with their bytes unchanged.
 */
#include "platform/dropped_files.h"

#include <QMimeData>

#include <gtest/gtest.h>

namespace {

struct UriListCase
{
    const char *what;
    QByteArray uriList;
    std::vector<std::filesystem::path> paths;
};

TEST(DroppedFiles, LocalPathsByteForByteAndNothingElse)
{
    // Percent escapes decode to raw bytes: "caf%E9" becomes "caf" and the single byte 0xE9, which
    // is not valid UTF-8 and must survive. A refused entry must not take its neighbours with it,
    // hence the /tmp/ok lines.
    const UriListCase cases[] = {
        {"two files",
         "file:///home/kari/a.txt\r\nfile:///home/kari/b%20c.txt\r\n",
         {"/home/kari/a.txt", "/home/kari/b c.txt"}},
        {"localhost and an empty host",
         "file://localhost/tmp/x\nfile:///tmp/y",
         {"/tmp/x", "/tmp/y"}},
        {"not UTF-8", "file:///tmp/caf%E9", {"/tmp/caf\xE9"}},
        {"comments, blank lines and a fragment", "# a comment\n\nfile:///tmp/x#part", {"/tmp/x"}},
        {"a web address", "https://example.org/a.txt", {}},
        // The path would end at the NUL and so name report.pdf.
        {"a NUL byte", "file:///tmp/report.pdf%00.txt\nfile:///tmp/ok", {"/tmp/ok"}},
        {"another host", "file://fileserver/tmp/report.pdf\nfile:///tmp/ok", {"/tmp/ok"}},
    };
    for (const UriListCase &c : cases) {
        QMimeData mime;
        mime.setData(QStringLiteral("text/uri-list"), c.uriList);
        EXPECT_EQ(platform::droppedFiles(&mime), c.paths) << c.what;
    }
    // Missing mime data counts as nothing dropped.
    EXPECT_TRUE(platform::droppedFiles(nullptr).empty());
}

} // namespace
