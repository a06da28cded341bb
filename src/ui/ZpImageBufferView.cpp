// The "Image Buffer" dock panel: raw colour and depth buffers turned into 8-bit images and shown flipped.
#include "ui/ZpImageBufferView.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"

#include <QBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>

#include <climits>
#include <cmath>
#include <new>

namespace {

// The float truncated to an integer, its low 8 bits (two's complement, so -1 gives 255). Taken modulo 256
// in double precision, which is exact, so that values beyond the int range cannot overflow a conversion.
uint8_t truncatedLowByte(float value)
{
    // Infinities and NaN have no integer value, so they become 0.
    if (!std::isfinite(value))
        return 0;
    // fmod keeps the sign of its input, hence the correction below: 300.7 becomes 300 and then 44,
    // while -1.5 becomes -1 and then 255.
    double low = std::fmod(std::trunc(double(value)), 256.0);
    if (low < 0.0)
        low += 256.0;
    return uint8_t(low);
}

// Negation modulo 256, not 255 minus the byte: 1 becomes 255 and 200 becomes 56, but 0 stays 0.
uint8_t negated(uint8_t byte)
{
    return uint8_t(0u - unsigned(byte));
}

// Adjusting means two things here: bytes and colour floats are negated, depth floats are scaled.
// Byte data is handled first, so a depth buffer of bytes is negated like colour.
uint8_t displayedByte(const void* data, size_t index, ZpImageBufferType type, bool adjust, bool depth)
{
    if (type == ZpImageBufferUnsignedByte) {
        const uint8_t byte = static_cast<const uint8_t*>(data)[index];
        return adjust ? negated(byte) : byte;
    }
    const float value = static_cast<const float*>(data)[index];
    // Depth floats run from 0 to 1: adjusting spreads them over the grey levels. Colour floats are
    // taken as 0 to 255 already.
    if (depth)
        return truncatedLowByte(adjust ? value * 255.0f : value);
    // Truncation comes before negation: an adjusted 10.9 becomes 10 and then 246.
    const uint8_t byte = truncatedLowByte(value);
    return adjust ? negated(byte) : byte;
}

} // namespace

// --- image label ------------------------------------------------------------------------------------------

ZpImageBufferViewImage::ZpImageBufferViewImage() : QLabel(nullptr) {}

ZpImageBufferViewImage::~ZpImageBufferViewImage() = default;

// The position is in the label's own coordinates, rounded to whole pixels, not in those of the
// buffer.
void ZpImageBufferViewImage::mouseMoveEvent(QMouseEvent* event)
{
    emit signalMouseOver(qRound(event->localPos().x()), qRound(event->localPos().y()));
    QLabel::mouseMoveEvent(event);
}

void ZpImageBufferViewImage::enterEvent(QEvent* event)
{
    setMouseTracking(true);
    QLabel::enterEvent(event);
}

void ZpImageBufferViewImage::leaveEvent(QEvent* event)
{
    setMouseTracking(false);
    QLabel::leaveEvent(event);
}

// --- panel --------------------------------------------------------------------------------------------------

ZpImageBufferView::ZpImageBufferView(QMainWindow* mainWindow, ZpConnection* c, Qt::DockWidgetArea dockArea)
    : ZpDockView(QStringLiteral("Image Buffer"), QStringLiteral("imageBuffer"), mainWindow,
                 c ? c->preferences : nullptr, dockArea),
      connection(c)
{
    // Without a connection, scene and interface stay null, which is why setImage tests the
    // interface before reporting a memory error.
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
    }
    setMinimumHeight(1);

    scrollArea = new QScrollArea(this);
    scrollArea->setMinimumHeight(1);
    // Lets the scroll area stretch the page of images to its viewport when there is room to spare.
    scrollArea->setWidgetResizable(true);
    scrollArea->setContentsMargins(0, 0, 0, 0);

    rgbLabel = new ZpImageBufferViewImage();
    rgbLabel->setText(QStringLiteral("No RGB Image"));
    depthLabel = new ZpImageBufferViewImage();
    depthLabel->setText(QStringLiteral("No Z Image"));

    auto* page = new QWidget(this);
    setWidget(page);

    imagesWidget = new QWidget();
    auto* images = new QVBoxLayout(imagesWidget);
    images->addWidget(rgbLabel);
    images->addWidget(depthLabel);
    // The scroll area takes ownership of the page, and with it both labels.
    scrollArea->setWidget(imagesWidget);

    readoutLabel = new QLabel(QStringLiteral(" "), page);
    depthButton = new QPushButton(QStringLiteral("Depth"), page);
    depthButton->setCheckable(true);
    depthButton->setChecked(false);
    clearButton = new QPushButton(QStringLiteral("Clear"), page);

    auto* column = new QVBoxLayout(page);
    auto* row = new QHBoxLayout();
    row->addWidget(readoutLabel);
    row->addWidget(depthButton);
    row->addWidget(clearButton);
    row->addStretch(1);
    column->addLayout(row);
    column->addWidget(scrollArea);

    connect(depthButton, &QPushButton::clicked, this, &ZpImageBufferView::slotDepthButtonClicked);
    connect(clearButton, &QPushButton::clicked, this, &ZpImageBufferView::slotClearButtonClicked);
    connect(rgbLabel, &ZpImageBufferViewImage::signalMouseOver, this, &ZpImageBufferView::slotMouseOver);
    connect(depthLabel, &ZpImageBufferViewImage::signalMouseOver, this, &ZpImageBufferView::slotMouseOver);
    setEventFilters();
}

// The labels can still be cleared here: Qt deletes child widgets in the base class destructor,
// which runs after this body.
ZpImageBufferView::~ZpImageBufferView()
{
    clear();
}

bool ZpImageBufferView::setRGBImage(int width, int height, ZpImageBufferType type, bool adjust, const void* data)
{
    return setImage(width, height, type, adjust, data, 3, false);
}

bool ZpImageBufferView::setRGBAImage(int width, int height, ZpImageBufferType type, bool adjust, const void* data)
{
    return setImage(width, height, type, adjust, data, 4, false);
}

bool ZpImageBufferView::setZImage(int width, int height, ZpImageBufferType type, bool adjust, const void* data)
{
    return setImage(width, height, type, adjust, data, 1, true);
}

// Shared by the three public setters, which differ only in elements per pixel and in the target
// image. The checks come before anything is freed, so a refused call leaves the old picture in
// place; after that point a failure clears both images, not just the one being set.
bool ZpImageBufferView::setImage(int width, int height, ZpImageBufferType type, bool adjust, const void* data,
                                 int inChannels, bool depth)
{
    if (width <= 0 || height <= 0 || !data) {
        zpLog(interface) << "Error:" << "Invalid image buffer" << width << "X" << height;
        return false;
    }
    const size_t outChannels = depth ? 1 : 3;
    const size_t rowBytes = size_t(width) * outChannels;
    // Both factors are below 2^31, so the product cannot wrap. The label shows a pixmap of 4 bytes per
    // pixel, and the image toolkit counts an image's bytes in int.
    const size_t pixels = size_t(width) * size_t(height);
    // The limit is 536870911 pixels, so 32768 x 16384, one pixel more, is refused.
    if (pixels > size_t(INT_MAX) / 4) {
        zpLog(interface) << "Error:" << "Image buffer too large" << width << "X" << height;
        return false;
    }

    // A reference to the member pointer, so that the delete and the allocation below act on the
    // panel's own buffer.
    uint8_t*& bytes = depth ? depthBytes : rgbBytes;
    delete[] bytes;
    // The nothrow form returns null instead of throwing. The member is then null rather than
    // dangling, so the delete in clear() does nothing for it.
    bytes = new (std::nothrow) uint8_t[pixels * outChannels];
    if (!bytes) {
        clear();
        if (interface)
            interface->memoryError();
        return false;
    }
    // The source steps by its own channel count and the target by the displayed one: RGBA pixel 2
    // reads elements 8, 9 and 10 and fills bytes 6, 7 and 8.
    for (size_t p = 0; p < pixels; ++p)
        for (size_t c = 0; c < outChannels; ++c)
            bytes[p * outChannels + c] = displayedByte(data, p * size_t(inChannels) + c, type, adjust, depth);

    // Rows are packed, so the image is told its row length rather than left to assume 4-byte alignment.
    const QImage packed(bytes, width, height, int(rowBytes), depth ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    // `packed` only wraps the member buffer; mirroring makes a separate image with the rows in
    // reverse order, which puts the first row at the bottom.
    const QImage flipped = packed.mirrored(false, true);
    // A null image here means that the flipped copy couldn't be allocated.
    if (flipped.isNull()) {
        clear();
        if (interface)
            interface->memoryError();
        return false;
    }
    (depth ? depthLabel : rgbLabel)->setPixmap(QPixmap::fromImage(flipped));
    return true;
}

// The pointers are set to null after the delete, so clearing twice, or clearing and then
// destroying the panel, frees nothing a second time.
void ZpImageBufferView::clear()
{
    rgbLabel->clear();
    depthLabel->clear();
    delete[] rgbBytes;
    rgbBytes = nullptr;
    delete[] depthBytes;
    depthBytes = nullptr;
}

void ZpImageBufferView::slotMouseOver(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
}

// Exactly one label is visible after a click. Until the first click neither has been hidden, so
// both can show.
void ZpImageBufferView::slotDepthButtonClicked(bool checked)
{
    depthLabel->setVisible(checked);
    rgbLabel->setVisible(!checked);
}

// The Depth button keeps its state, so the next buffer appears under the same choice.
void ZpImageBufferView::slotClearButtonClicked(bool checked)
{
    Q_UNUSED(checked);
    clear();
    update();
}
