// Every picture of the program's views on a screen of device pixel ratio 2 (QT_SCALE_FACTOR=2):
// drawn from its "@2x" twin, not from the 1x picture blurred up. Labels are rendered and compared
// pixel by pixel with their twin; icons are asked for at ratio 2 and compared the same way.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

#include "Views/Chat/chatmainwindow.h"
#include "Views/mainwidget.h"
#include "Views/settingswidget.h"
#include "Views/sharppixmap.h"
#include "fakes/freeport.h"

namespace {

// Has to agree with the QT_SCALE_FACTOR that main sets. The helpers below turn logical sizes into
// device pixels with it, so a different screen ratio would make their pictures incomparable.
constexpr qreal kRatio = 2.0;

QString Twin(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

// Mean absolute difference per channel (0..255) of two pictures of the same size.
double Difference(const QImage& a, const QImage& b) {
    // One shared format of four bytes per pixel makes the raw bytes comparable. Premultiplied
    // alpha also turns fully transparent pixels into zeros, so a colour hidden behind zero alpha
    // does not count as a difference.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A size mismatch or an empty picture gives the largest possible difference, so the caller's
    // limit fails instead of the loop reading past a row or the mean dividing by zero.
    if (x.size() != y.size() || x.isNull()) {
        return 255.0;
    }
    double total = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const uchar*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const uchar*>(y.constScanLine(row));
        for (int i = 0; i < x.width() * 4; ++i) {
            total += std::abs(int(p[i]) - int(q[i]));
        }
    }
    // In a 10x10 picture, one channel of one pixel that is off by 20 gives 20 / 400 = 0.05, which
    // already misses the tests' limit of "less than 0.05".
    return total / (double(x.width()) * x.height() * 4);
}

// The label as it paints itself (without any background), in device pixels.
QImage Rendered(QLabel& label) {
    QImage image(label.size() * kRatio, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, render() paints in logical coordinates and fills the whole image.
    // Without it the label would cover just the top left quarter.
    image.setDevicePixelRatio(kRatio);
    image.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps the area around the pixmap transparent, as it is in
    // Expected.
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// What the label would show with `picture` (device pixels) placed as the label places its pixmap.
QImage Expected(const QLabel& label, const QImage& picture) {
    // This image keeps ratio 1, unlike the one in Rendered, so the painter below works directly in
    // device pixels.
    QImage image(label.size() * kRatio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QSize logical = (QSizeF(picture.size()) / kRatio).toSize();
    // Alignment is worked out in logical units and then doubled. A 48x48 picture is 24x24 logical;
    // centred in a 100x40 contents rectangle at the origin it lands at (38, 8) and is drawn at
    // (76, 16).
    const QRect place = QStyle::alignedRect(
        label.layoutDirection(), QStyle::visualAlignment(label.layoutDirection(), label.alignment()), logical,
        label.contentsRect());
    QPainter painter(&image);
    painter.drawImage(place.topLeft() * kRatio, picture);
    return image;
}

// The view is a name MakeView knows, and the label is the object name that findChild looks up.
struct LabelCase {
    const char* view;
    const char* label;
    const char* source;  // the 1x picture
};

struct IconCase {
    const char* view;
    const char* button;
    const char* source;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LabelCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << c.label;
}

void PrintTo(const IconCase& c, std::ostream* os) {
    *os << c.button;
}

// A name other than "about" or "settings" yields the chat window, so a misspelt view shows up
// later as a child that is not found.
std::unique_ptr<QWidget> MakeView(const QString& name) {
    if (name == QLatin1String("about")) {
        return std::make_unique<MainWidget>();
    }
    if (name == QLatin1String("settings")) {
        return std::make_unique<SettingsWidget>(nullptr);
    }
    return std::make_unique<ChatMainWindow>(UnusedLoopbackPort(), nullptr);
}

class SharpLabelTest : public testing::TestWithParam<LabelCase> {};

TEST_P(SharpLabelTest, LabelShowsItsTwinAtScaleTwo) {
    ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), kRatio) << "run with QT_SCALE_FACTOR=2";
    const LabelCase& c = GetParam();
    auto view = MakeView(QString::fromLatin1(c.view));
    // Showing the view runs its layout, which gives the label the size that Rendered and Expected
    // both read.
    view->show();
    auto* label = view->findChild<QLabel*>(QString::fromLatin1(c.label));
    ASSERT_NE(label, nullptr);
    ASSERT_FALSE(label->pixmap().isNull());
    // The ratio is just a tag on the pixmap: an enlarged 1x picture could carry it too. That is
    // why the pixels are compared as well.
    EXPECT_DOUBLE_EQ(label->pixmap().devicePixelRatio(), kRatio);

    const QString source = QString::fromLatin1(c.source);
    const QImage twin(Twin(source));
    const QImage single(source);
    ASSERT_FALSE(twin.isNull());
    const QImage rendered = Rendered(*label);
    const double fromTwin = Difference(rendered, Expected(*label, twin));
    // The counter-check: the 1x picture smoothly enlarged to double size, as it would look without
    // a twin.
    const double fromSingle =
        Difference(rendered, Expected(*label, single.scaled(single.size() * kRatio, Qt::IgnoreAspectRatio,
                                                            Qt::SmoothTransformation)));
    std::cout << c.label << ": difference from the @2x twin " << fromTwin << ", from the 1x blurred up "
              << fromSingle << std::endl;
    EXPECT_LT(fromTwin, 0.05);
    // Strictly less, so a twin that is itself just the enlarged 1x picture fails: both differences
    // would then be equal.
    EXPECT_LT(fromTwin, fromSingle);
}

// The label names become the test name suffixes, so they must be unique within the suite and valid
// in a test name.
INSTANTIATE_TEST_SUITE_P(Views, SharpLabelTest,
                         testing::Values(LabelCase{"about", "AboutIconLabel",
                                                   ":/Resources/Images/about_icon_app_name.scale-100.png"},
                                         LabelCase{"about", "BackgroundLabel",
                                                   ":/Resources/Images/about_background.scale-100.png"},
                                         LabelCase{"settings", "InfoIconLabel",
                                                   ":/Resources/Images/info_icon.scale-100.png"}),
                         [](const auto& info) { return std::string(info.param.label); });

class SharpIconTest : public testing::TestWithParam<IconCase> {};

// Takes the picture straight from the icon instead of rendering the button, so the button's frame
// and padding stay out of the comparison.
TEST_P(SharpIconTest, IconAtRatioTwoIsItsTwin) {
    const IconCase& c = GetParam();
    auto view = MakeView(QString::fromLatin1(c.view));
    view->show();
    auto* button = view->findChild<QAbstractButton*>(QString::fromLatin1(c.button));
    ASSERT_NE(button, nullptr);
    const QImage twin(Twin(QString::fromLatin1(c.source)));
    const QImage single(QString::fromLatin1(c.source));
    ASSERT_FALSE(twin.isNull());
    // The twin's own size at ratio 2: the icon then draws it pixel for pixel.
    const QSize logical = (QSizeF(twin.size()) / kRatio).toSize();
    // A 64x64 twin is requested as 32x32 at ratio 2. An icon holding just a 32x32 pixmap is not
    // scaled up by QIcon, so the sizes differ and Difference returns 255.
    const QImage drawn = button->icon().pixmap(logical, kRatio).toImage();
    const double fromTwin = Difference(drawn, twin);
    // Scaled to exactly the twin's size; any other size would give 255 and make the last
    // comparison pass without meaning anything.
    const double fromSingle =
        Difference(drawn, single.scaled(twin.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    std::cout << c.button << ": difference from the @2x twin " << fromTwin << ", from the 1x blurred up "
              << fromSingle << std::endl;
    EXPECT_LT(fromTwin, 0.05);
    EXPECT_LT(fromTwin, fromSingle);
}

INSTANTIATE_TEST_SUITE_P(
    Views, SharpIconTest,
    testing::Values(
        IconCase{"settings", "RefreshOneTimePasswordPushButton",
                 ":/Resources/Images/refresh_icon.scale-100.png"},
        IconCase{"settings", "CopyOneTimePasswordPushButton", ":/Resources/Images/copy_icon.scale-100.png"},
        IconCase{"chat", "ClosePushButton", ":/Resources/Images/xmark-solid-full.png"},
        IconCase{"chat", "MinimizePushButton", ":/Resources/Images/window-minimize-solid-full.png"},
        IconCase{"chat", "SearchSpecialistButton", ":/Resources/Images/icons8-search-64.png"},
        IconCase{"chat", "SendMessagePushButton", ":/Resources/Images/ico_send.scale-100.png"}),
    [](const auto& info) { return std::string(info.param.button); });

// The choice itself, at both ratios and for a picture without a twin.
TEST(SharpPixmapTest, PicksTheTwinOnlyAboveRatioOne) {
    const QString source = QStringLiteral(":/Resources/Images/info_icon.scale-100.png");
    const QPixmap atOne = SharpPixmap(source, 1.0);
    EXPECT_DOUBLE_EQ(atOne.devicePixelRatio(), 1.0);
    // Loading into a pixmap may change the pixel format, and images of different formats do not
    // compare equal, hence the conversion.
    EXPECT_EQ(atOne.toImage(), QImage(source).convertToFormat(atOne.toImage().format()));
    const QPixmap atTwo = SharpPixmap(source, 2.0);
    EXPECT_DOUBLE_EQ(atTwo.devicePixelRatio(), 2.0);
    EXPECT_EQ(atTwo.size(), QImage(Twin(source)).size());
    // The twin has more pixels but must take the same logical space as the 1x picture, or layouts
    // would shift with the screen ratio.
    EXPECT_EQ(atTwo.deviceIndependentSize().toSize(), atOne.size());
    const QPixmap missingTwin = SharpPixmap(QStringLiteral(":/Resources/Images/sources/none.png"), 2.0);
    EXPECT_TRUE(missingTwin.isNull());
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // A platform chosen by the caller is kept. If its screen already has a ratio of 2, the scale
    // factor multiplies it to 4 and the label tests stop at their first assertion.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // A high-density screen: every length of the user interface takes two device pixels.
    qputenv("QT_SCALE_FACTOR", "2");
    // Qt reads these variables while the application object is constructed, so they are set before
    // it. The object must also outlive the tests, which create widgets.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
