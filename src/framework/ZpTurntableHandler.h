// ZpTurntableHandler: the handler of the turntable dialog. Create renders a numbered series of PNG images
// of the viewport while the active camera turns about the vertical axis, one per step of a full turn
// (<folder>/<base>_00000.png, ...), then puts the camera back as it was. The form's buttons choose the
// file that names the frames and copy the camera's current tilt, turn and distance into the form.
#pragma once

#include "framework/ZpInterfaceHandler.h"

class ZpCamera;

class ZpTurntableHandler : public ZpInterfaceHandler
{
    Q_OBJECT
public:
    explicit ZpTurntableHandler(ZpConnection* connection);
    ~ZpTurntableHandler() override;

    // The frames file's name up to its first dot, and its absolute folder: from the file button, and again
    // from the "turntable_fileName" field (typed or chosen) when the frames are made.
    QString baseName;
    QString folder;

    void onButton(const QString& name) override;
    // Renders the frames; false when nothing was rendered (no camera, no file) or a frame failed. The
    // frames show the scene alone (no tool overlays, pivot or brush) turning about the central object.
    bool create();
    // Reads the form and checks what Create needs (a perspective camera, a frames file name, typed or
    // chosen); says what is missing and gives false. A relative name lies in the dialogs' start folder.
    bool readyToCreate();
    // The form's values, kept by the command between showings of the dialog in one run.
    QVariantMap values() const;
    void setValues(const QVariantMap& values);

    // The frame file of index i: <folder>/<base>_<index with at least five digits>.png.
    static QString framePath(const QString& folder, const QString& baseName, int index);
    // The progress shown with frame i of n: grows with the frames done and stays within 1 to 99, so the
    // bar stays up and the abort flag is never cleared while frames are rendered.
    static int progressValue(int index, int count);

signals:
    // After each frame, with whether its file was written.
    void signalFrameDone(int index, const QString& path, bool written);

private:
    // The active camera when the turntable can use it; otherwise warns, alerts and gives null.
    ZpCamera* usableCamera();
};
