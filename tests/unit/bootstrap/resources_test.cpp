/*
 * Checks that the pictures, fonts and style sheet compiled into the program can be loaded from
 * their resource paths and have the properties the program relies on. The picture tests run once
 * per table row and compare each image and its double-size twin with the listed size. The font and
 * style sheet tests stand alone and share no state with them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QResource>
#include <algorithm>

#include "fakes/qstringprinter.h"

// The tests share the helpers' anonymous namespace: a test class outside it would derive from a type
// without linkage, which GCC reports when the file is compiled into a unity source.
namespace {

// Width and height are the pixels of the plain image; the twin's size is derived from them.
struct Picture {
    const char* path;
    int width;
    int height;
};

QString TwinPath(const QString& path) {
    return path.left(path.size() - 4) + QStringLiteral("@2x.png");
}

class PictureTest : public testing::TestWithParam<Picture> {};

TEST_P(PictureTest, LoadsWithItsHighDensityTwin) {
    const Picture& p = GetParam();
    const QString path = QString::fromLatin1(p.path);
    const QImage image(path);
    // A missing or undecodable file gives a null image, so the test stops here rather than go on
    // to compare sizes.
    ASSERT_FALSE(image.isNull()) << p.path;
    EXPECT_EQ(image.size(), QSize(p.width, p.height)) << p.path;

    const QImage twin(TwinPath(path));
    ASSERT_FALSE(twin.isNull()) << TwinPath(path).toStdString();
    // Both sides must double exactly: the 841 x 551 about background needs a twin of 1682 x 1102.
    EXPECT_EQ(twin.size(), image.size() * 2) << p.path;
}

INSTANTIATE_TEST_SUITE_P(
    Bundle, PictureTest,
    testing::Values(Picture{":/Resources/Images/ico_lynLogo.scale-100.png", 32, 32},
                    Picture{":/Resources/Images/flyout_icon.scale-100.png", 16, 16},
                    Picture{":/Resources/Images/about_background.scale-100.png", 841, 551},
                    Picture{":/Resources/Images/about_icon_app_name.scale-100.png", 61, 41},
                    Picture{":/Resources/Images/info_icon.scale-100.png", 16, 16},
                    Picture{":/Resources/Images/copy_icon.scale-100.png", 18, 18},
                    Picture{":/Resources/Images/refresh_icon.scale-100.png", 18, 18},
                    Picture{":/Resources/Images/xmark-solid-full.png", 12, 12},
                    Picture{":/Resources/Images/window-minimize-solid-full.png", 12, 12},
                    Picture{":/Resources/Images/icons8-search-64.png", 64, 64},
                    Picture{":/Resources/Images/ico_send.scale-100.png", 18, 18},
                    Picture{":/Resources/Images/ic_information.scale-100.png", 18, 18},
                    Picture{":/Resources/Images/ico_lynLargeTile.scale-100.png", 310, 310},
                    Picture{":/Resources/Images/ico_lynSmallTile.scale-100.png", 71, 71}));

// The two cuts are separate families, "Lederman" and "Lederman Med", so text gets the medium cut
// by family name and not by a font weight.
TEST(BundledFontsTest, CutsRegisterUnderTheFamiliesTheStyleSheetNames) {
    const int regular =
        QFontDatabase::addApplicationFont(QStringLiteral(":/Resources/Fonts/Lederman-Regular.ttf"));
    const int medium =
        QFontDatabase::addApplicationFont(QStringLiteral(":/Resources/Fonts/Lederman-Medium.ttf"));
    // addApplicationFont() returns -1 when the font cannot be loaded.
    ASSERT_NE(regular, -1);
    ASSERT_NE(medium, -1);
    EXPECT_THAT(QFontDatabase::applicationFontFamilies(regular),
                testing::ElementsAre(QStringLiteral("Lederman")));
    EXPECT_THAT(QFontDatabase::applicationFontFamilies(medium),
                testing::ElementsAre(QStringLiteral("Lederman Med")));
    // Fonts are registered for the whole process, so they are taken out again for the tests that
    // follow.
    QFontDatabase::removeApplicationFont(regular);
    QFontDatabase::removeApplicationFont(medium);
}

TEST(BundledStyleSheetTest, KeptCompressedAndReadableAsText) {
    const QResource resource(QStringLiteral(":/Resources/Stylesheets/global-styles.qss"));
    ASSERT_TRUE(resource.isValid());
    EXPECT_NE(resource.compressionAlgorithm(), QResource::NoCompression);

    // Reading through QFile yields the unpacked text, although the resource is stored compressed.
    QFile file(resource.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // The cast to unsigned char in the check below matters: where char is signed, byte 0xC3 is -61
    // and would pass as less than 0x80.
    const QByteArray bytes = file.readAll();
    // The bootstrap decodes the sheet as Latin-1: anything beyond ASCII would risk mojibake.
    EXPECT_TRUE(
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    const QString text = QString::fromLatin1(bytes);
    EXPECT_TRUE(text.contains(QStringLiteral("QPushButton#CancelPushButton")));
    // Equal counts reveal a truncated sheet or a lost brace, but say nothing about the order of
    // the braces.
    EXPECT_EQ(text.count(QLatin1Char('{')), text.count(QLatin1Char('}')));
}

}  // namespace
