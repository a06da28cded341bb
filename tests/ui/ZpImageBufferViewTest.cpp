// The image buffer panel: buffers of every kind turned into the pixels it shows (read back from the
// labels), the depth toggle, clearing, refused buffers and the pointer read-out of the image labels.
#include "ZpDockPanelsFixture.h"

#include "ui/ZpImageBufferView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Gives each test a fresh image buffer panel on top of the fixture's main window. The base SetUp()
// has to run first, because the panel is built from the window and its connection, and TearDown()
// goes the other way round.
class ImageBufferViewTest : public ZpDockPanelsTest
{
protected:
    void SetUp() override
    {
        ZpDockPanelsTest::SetUp();
        view.reset(new ZpImageBufferView(window.get(), window->connection, Qt::RightDockWidgetArea));
    }
    void TearDown() override
    {
        // The panel goes while the window and connection it was built on still exist.
        view.reset();
        ZpDockPanelsTest::TearDown();
    }
    static QImage shown(QLabel* label)
    {
        // A label without a picture returns a null pixmap, and so a null image here. The test of
        // clearing relies on that.
        return label->pixmap(Qt::ReturnByValue).toImage();
    }

    std::unique_ptr<ZpImageBufferView> view;
};

// Chooses the setter a case calls. Rgb and Rgba both end up in the colour label, Depth in the
// other one.
enum class Kind
{
    Rgb,
    Rgba,
    Depth
};

// The elements of a buffer, kept as bytes or floats as the type says.
struct Buffer
{
    std::vector<uint8_t> bytes;
    std::vector<float> floats;
    // Picks the vector that has elements, so a Buffer must fill only one of the two; the helpers
    // below see to that. The pointer is valid only as long as the Buffer lives and its vectors
    // don't change.
    const void* data() const { return floats.empty() ? static_cast<const void*>(bytes.data()) : floats.data(); }
};

Buffer bytes(std::vector<uint8_t> values)
{
    Buffer b;
    b.bytes = std::move(values);
    return b;
}

Buffer floats(std::vector<float> values)
{
    Buffer b;
    b.floats = std::move(values);
    return b;
}

using Rgb = std::vector<int>; // r, g, b

} // namespace

TEST_F(ImageBufferViewTest, ThePanelStartsEmptyWithBothImagesShown)
{
    EXPECT_EQ(view->windowTitle(), "Image Buffer");
    EXPECT_EQ(view->objectName(), "imageBuffer");
    EXPECT_EQ(view->rgbLabel->text(), "No RGB Image");
    EXPECT_EQ(view->depthLabel->text(), "No Z Image");
    EXPECT_EQ(view->readoutLabel->text(), " ");
    EXPECT_TRUE(view->depthButton->isCheckable());
    EXPECT_FALSE(view->depthButton->isChecked());
    EXPECT_TRUE(view->rgbLabel->isVisibleTo(view.get()));
    EXPECT_TRUE(view->depthLabel->isVisibleTo(view.get()));
    EXPECT_EQ(view->rgbBytes, nullptr);
    EXPECT_EQ(view->depthBytes, nullptr);
}

TEST_F(ImageBufferViewTest, BuffersShowAsTheConversionTableSaysWithTheFirstRowAtTheBottom)
{
    struct Case
    {
        const char* label;
        Kind kind;
        ZpImageBufferType type;
        // What adjusting does depends on the data. Colours and depth bytes are negated modulo 256,
        // so 1 becomes 255 and 128 stays 128. Depth floats are scaled by 255 instead, so 0.5 gives
        // 127.5 and shows as 127.
        bool adjust;
        int width;
        int height;
        Buffer buffer;
        // Buffers start with the bottom row, so for an image of two rows the first list here is
        // the second half of the buffer.
        std::vector<std::vector<Rgb>> rows; // as displayed, top row first
    };
    // Floats are cut to whole numbers and then keep their low 8 bits: 300.5 becomes 300, and 300 -
    // 256 = 44, while -1 becomes 255. The cases of width 5 matter because QImage normally pads
    // each row to a multiple of 4 bytes. A packed RGB row has 15 bytes, so reading the second row
    // from byte 16 would shift its colours; a depth row has 5, not 8.
    const Case cases[] = {
        {"bytes, adjusted: negation modulo 256", Kind::Rgb, ZpImageBufferUnsignedByte, true, 3, 1,
         bytes({0, 1, 2, 255, 128, 100, 1, 1, 1}),
         {{{0, 255, 254}, {1, 128, 156}, {255, 255, 255}}}},
        {"bytes as they are, first row at the bottom", Kind::Rgb, ZpImageBufferUnsignedByte, false, 1, 2,
         bytes({10, 20, 30, 40, 50, 60}), {{{40, 50, 60}}, {{10, 20, 30}}}},
        {"a width of 5 packed without skew", Kind::Rgb, ZpImageBufferUnsignedByte, false, 5, 2,
         bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
                34, 35}),
         {{{21, 22, 23}, {24, 25, 26}, {27, 28, 29}, {30, 31, 32}, {33, 34, 35}},
          {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}}}},
        {"the alpha of RGBA is skipped", Kind::Rgba, ZpImageBufferUnsignedByte, false, 2, 1,
         bytes({1, 2, 3, 99, 4, 5, 6, 98}), {{{1, 2, 3}, {4, 5, 6}}}},
        {"RGB floats 0 to 1 are nearly black", Kind::Rgb, ZpImageBufferFloat, false, 1, 1, floats({0.2f, 0.9f, 1.0f}),
         {{{0, 0, 1}}}},
        {"RGB floats 0 to 255 show as such, truncated", Kind::Rgb, ZpImageBufferFloat, false, 1, 1,
         floats({12.7f, 128.0f, 255.0f}), {{{12, 128, 255}}}},
        {"RGB floats keep the low 8 bits", Kind::Rgb, ZpImageBufferFloat, false, 1, 1, floats({-1.0f, 256.0f, 300.5f}),
         {{{255, 0, 44}}}},
        {"RGB floats adjusted are negated", Kind::Rgb, ZpImageBufferFloat, true, 1, 1, floats({1.0f, 0.0f, 255.0f}),
         {{{255, 0, 1}}}},
        {"depth bytes, adjusted", Kind::Depth, ZpImageBufferUnsignedByte, true, 3, 1, bytes({0, 1, 255}),
         {{{0, 0, 0}, {255, 255, 255}, {1, 1, 1}}}},
        {"depth floats 0 to 1 without adjust are black", Kind::Depth, ZpImageBufferFloat, false, 3, 1,
         floats({0.0f, 0.5f, 1.0f}), {{{0, 0, 0}, {0, 0, 0}, {1, 1, 1}}}},
        {"depth floats 0 to 1 adjusted are greys", Kind::Depth, ZpImageBufferFloat, true, 3, 2,
         floats({0.0f, 0.5f, 1.0f, 0.25f, 0.75f, 0.1f}),
         {{{63, 63, 63}, {191, 191, 191}, {25, 25, 25}}, {{0, 0, 0}, {127, 127, 127}, {255, 255, 255}}}},
        {"a depth width of 5 packed without skew", Kind::Depth, ZpImageBufferUnsignedByte, false, 5, 2,
         bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
         {{{6, 6, 6}, {7, 7, 7}, {8, 8, 8}, {9, 9, 9}, {10, 10, 10}}, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}}}},
    };
    // All cases go through the same panel, so each picture must fully replace the one before,
    // whatever its size or element type.
    for (const Case& c : cases) {
        bool done = false;
        switch (c.kind) {
        case Kind::Rgb:
            done = view->setRGBImage(c.width, c.height, c.type, c.adjust, c.buffer.data());
            break;
        case Kind::Rgba:
            done = view->setRGBAImage(c.width, c.height, c.type, c.adjust, c.buffer.data());
            break;
        case Kind::Depth:
            done = view->setZImage(c.width, c.height, c.type, c.adjust, c.buffer.data());
            break;
        }
        // Stops the test here, since after a refused buffer the label would still show the
        // previous case's picture.
        ASSERT_TRUE(done) << c.label;
        const QImage image = shown(c.kind == Kind::Depth ? view->depthLabel : view->rgbLabel);
        // Must hold before the loops, which use the case's width and height to index both the
        // image and the expected rows.
        ASSERT_EQ(image.size(), QSize(c.width, c.height)) << c.label;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const QRgb pixel = image.pixel(x, y);
                const Rgb& expected = c.rows[size_t(y)][size_t(x)];
                EXPECT_EQ(Rgb({qRed(pixel), qGreen(pixel), qBlue(pixel)}), expected)
                    << c.label << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(ImageBufferViewTest, EachSetterReplacesOnlyItsOwnImage)
{
    const uint8_t colour[3] = {9, 8, 7};
    const uint8_t depth[1] = {200};
    ASSERT_TRUE(view->setRGBImage(1, 1, ZpImageBufferUnsignedByte, false, colour));
    ASSERT_TRUE(view->setZImage(1, 1, ZpImageBufferUnsignedByte, false, depth));
    // Read after the depth image was set, so it also shows that setZImage() left the colour buffer
    // in place. Without adjusting, the stored bytes equal the ones passed in.
    const uint8_t* colourBytes = view->rgbBytes;
    ASSERT_NE(colourBytes, nullptr);
    EXPECT_EQ(std::memcmp(colourBytes, colour, 3), 0);
    EXPECT_EQ(view->depthBytes[0], 200);
    EXPECT_EQ(qRed(shown(view->rgbLabel).pixel(0, 0)), 9);
}

TEST_F(ImageBufferViewTest, BadBuffersAreRefusedAndLeaveThePanelAsItWas)
{
    const uint8_t colour[3] = {9, 8, 7};
    // A good 1 x 1 picture comes first, so that a refused call has something it could damage. No
    // depth image is set, so depthBytes has to stay null throughout.
    ASSERT_TRUE(view->setRGBImage(1, 1, ZpImageBufferUnsignedByte, false, colour));
    struct Case
    {
        const char* label;
        int width;
        int height;
        const void* data;
    };
    // The data of the too large images is never read: the size is refused first.
    const Case cases[] = {
        {"zero width", 0, 4, colour},       {"negative height", 2, -3, colour},
        {"null data", 1, 1, nullptr},       {"rows longer than an image row can be", INT_MAX, 1, colour},
        {"more bytes than an image holds", 40000, 40000, colour},
    };
    // Both size limits are beyond int: a row of INT_MAX pixels needs three times INT_MAX bytes,
    // and 40000 x 40000 x 3 is 4,800,000,000 bytes, although one such row is only 120,000. The
    // sizes therefore can't be multiplied in plain int before they are checked.
    for (const Case& c : cases) {
        EXPECT_FALSE(view->setRGBImage(c.width, c.height, ZpImageBufferUnsignedByte, false, c.data)) << c.label;
        EXPECT_FALSE(view->setZImage(c.width, c.height, ZpImageBufferFloat, true, c.data)) << c.label;
        EXPECT_EQ(shown(view->rgbLabel).size(), QSize(1, 1)) << c.label;
        ASSERT_NE(view->rgbBytes, nullptr) << c.label;
        EXPECT_EQ(view->rgbBytes[0], 9) << c.label;
        EXPECT_EQ(view->depthBytes, nullptr) << c.label;
    }
}

TEST_F(ImageBufferViewTest, DepthTogglesBetweenTheTwoImages)
{
    view->show();
    struct Step
    {
        bool rgbShown;
        bool depthShown;
    };
    // The panel starts with both images shown. The first click leaves only the depth image, and
    // from then on each click swaps the two; the third shows that the cycle repeats.
    const Step steps[] = {{false, true}, {true, false}, {false, true}};
    for (const Step& step : steps) {
        view->depthButton->click();
        EXPECT_EQ(view->rgbLabel->isVisibleTo(view.get()), step.rgbShown);
        EXPECT_EQ(view->depthLabel->isVisibleTo(view.get()), step.depthShown);
    }
}

TEST_F(ImageBufferViewTest, ClearLeavesBothImagesBlankAndFreesTheBuffers)
{
    const float colour[3] = {1.0f, 2.0f, 3.0f};
    const float depth[1] = {0.5f};
    ASSERT_TRUE(view->setRGBImage(1, 1, ZpImageBufferFloat, false, colour));
    ASSERT_TRUE(view->setZImage(1, 1, ZpImageBufferFloat, true, depth));
    view->clearButton->click();
    for (QLabel* label : {static_cast<QLabel*>(view->rgbLabel), static_cast<QLabel*>(view->depthLabel)}) {
        // Clearing doesn't bring back the "No RGB Image" and "No Z Image" texts of a new panel:
        // the labels stay empty.
        EXPECT_TRUE(label->text().isEmpty());
        EXPECT_TRUE(shown(label).isNull());
    }
    EXPECT_EQ(view->rgbBytes, nullptr);
    EXPECT_EQ(view->depthBytes, nullptr);
    // Cleared twice is still cleared.
    view->clear();
    EXPECT_EQ(view->rgbBytes, nullptr);
}

TEST_F(ImageBufferViewTest, TheImagesReportThePointerRoundedWhileItIsOverThem)
{
    ZpImageBufferViewImage* image = view->rgbLabel;
    QSignalSpy over(image, &ZpImageBufferViewImage::signalMouseOver);
    // Entering turns mouse tracking on and leaving turns it off. Qt reports moves without a
    // pressed button only to widgets that track the mouse, so the read-out depends on this pair.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(image, &enter);
    EXPECT_TRUE(image->hasMouseTracking());
    // The position is rounded, not cut: 3.6 gives 4 where truncation would give 3, and 7.4 gives
    // 7.
    QMouseEvent move(QEvent::MouseMove, QPointF(3.6, 7.4), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(image, &move);
    ASSERT_EQ(over.size(), 1);
    EXPECT_EQ(over.at(0).at(0).toInt(), 4);
    EXPECT_EQ(over.at(0).at(1).toInt(), 7);
    // The signal is sent even though no buffer was set, but the panel then has no value to show
    // and the read-out stays a single space.
    EXPECT_EQ(view->readoutLabel->text(), " ");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(image, &leave);
    EXPECT_FALSE(image->hasMouseTracking());
}
