#include "gallery_scenes.h"

#include "render/rug_renderer.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Pictures of the rug in named states, for people to look at; the build folder keeps them.
TEST(RugGallery, WritesNamedStates)
{
    const QString folder = QStringLiteral(KVASTRO_GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QImage picture = galleryPicture();
    ASSERT_FALSE(picture.isNull());
    for (const GalleryState &state : galleryStates()) {
        RugRenderer renderer(state.withPicture ? picture : QImage());
        const QImage frame = renderer.render(state.scene(picture), state.ratio);
        ASSERT_FALSE(frame.isNull()) << state.name.toStdString();
        EXPECT_TRUE(frame.save(folder + "/" + state.name + ".png")) << state.name.toStdString();
    }
}

} // namespace
