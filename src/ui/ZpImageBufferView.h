// ZpImageBufferView: the "Image Buffer" dock panel, which shows raw pixel buffers for inspection: a colour
// image (from RGB or RGBA buffers) and a depth image (from one channel), each of 8-bit or float elements,
// with the buffer's first row at the bottom. "Depth" switches between the two, "Clear" empties the panel.
// ZpImageBufferViewImage is the label that shows one image and reports the pointer over it.
#pragma once

#include "ui/ZpDockView.h"

#include <QLabel>

#include <cstdint>

class QPushButton;
class ZpConnection;
class ZpInterface;
class ZpScene;

// The element type of a buffer handed to the panel: 0 is unsigned 8-bit, any other value 32-bit float.
enum ZpImageBufferType : int
{
    ZpImageBufferUnsignedByte = 0,
    ZpImageBufferFloat = 1,
};

class ZpImageBufferViewImage : public QLabel
{
    Q_OBJECT
public:
    ZpImageBufferViewImage();
    ~ZpImageBufferViewImage() override;

signals:
    void signalMouseOver(int x, int y);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    // Moves without a pressed button are wanted only while the pointer is over the image.
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

class ZpImageBufferView : public ZpDockView
{
    Q_OBJECT
public:
    ZpImageBufferView(QMainWindow* mainWindow, ZpConnection* connection, Qt::DockWidgetArea area);
    ~ZpImageBufferView() override;

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpImageBufferViewImage* rgbLabel = nullptr;
    ZpImageBufferViewImage* depthLabel = nullptr;
    QPushButton* depthButton = nullptr;
    QPushButton* clearButton = nullptr;
    QLabel* readoutLabel = nullptr;
    QWidget* imagesWidget = nullptr;
    // Owned, rows packed (3 bytes per pixel, and 1); null while there is no image.
    uint8_t* rgbBytes = nullptr;
    uint8_t* depthBytes = nullptr;

    // `data` holds width x height pixels row after row, of 3, 4 (the fourth skipped) or 1 elements of
    // `type`. A size that is not positive or too large to show (over 2^29 pixels), or null data, is
    // refused (logged, false) and leaves the panel as it was; when memory runs out the panel is cleared.
    bool setRGBImage(int width, int height, ZpImageBufferType type, bool adjust, const void* data);
    bool setRGBAImage(int width, int height, ZpImageBufferType type, bool adjust, const void* data);
    bool setZImage(int width, int height, ZpImageBufferType type, bool adjust, const void* data);
    // Both images blank (no text, no image) and both buffers freed.
    void clear();

public slots:
    void slotMouseOver(int x, int y);
    void slotDepthButtonClicked(bool checked);
    void slotClearButtonClicked(bool checked);

private:
    bool setImage(int width, int height, ZpImageBufferType type, bool adjust, const void* data, int inChannels,
                  bool depth);
};
