// Turntable rendering: the dialog's buttons and the frame loop.
#include "framework/ZpTurntableHandler.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "framework/ZpProperties.h"
#include "scene/ZpCamera.h"
#include "scene/ZpScene.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

// Turns the active camera through a full circle and saves one viewport image per step. The
// dialog's buttons fill form properties from the camera or a file choice, and values and setValues
// carry those properties from one showing to the next. create first calls readyToCreate, which
// reads the form and derives the name and folder of the frames, then changes the camera and scene,
// runs the frame loop and restores both. The camera and scene are shared with the rest of the
// program, so each setting changed for the run must also be put back.
ZpTurntableHandler::ZpTurntableHandler(ZpConnection* c) : ZpInterfaceHandler(QStringLiteral("name"), c, nullptr)
{
}

ZpTurntableHandler::~ZpTurntableHandler() = default;

QString ZpTurntableHandler::framePath(const QString& dir, const QString& base, int index)
{
    // Index 7 ends in "_00007.png", while 123456 keeps its six digits. Only the "%1" literal goes
    // through arg, so a percent sign in the folder or base name is left alone.
    return dir + QStringLiteral("/") + base + QStringLiteral("_") + QStringLiteral("%1").arg(index, 5, 10, QChar('0'))
           + QStringLiteral(".png");
}

int ZpTurntableHandler::progressValue(int index, int count)
{
    if (count <= 0)
        return 1;
    // For 100 frames, index 0 gives 1, index 50 gives 50 and index 99 gives 98. The product is
    // made in 64 bits, since 98 times a large index could overflow an int.
    const long long value = 1 + 98LL * (long long)index / (long long)count;
    return int(std::min(99LL, std::max(1LL, value)));
}

ZpCamera* ZpTurntableHandler::usableCamera()
{
    ZpCamera* camera = scene ? scene->activeCamera : nullptr;
    if (!camera) {
        zpLog(interface) << "Warning:" << "No active camera!";
        if (interface)
            interface->alert("No active camera!");
        return nullptr;
    }
    if (camera->isOrtho()) {
        zpLog(interface) << "Warning:" << "This feature works only with the perspective view!";
        if (interface)
            interface->alert("This feature works only with the perspective view!");
        return nullptr;
    }
    return camera;
}

void ZpTurntableHandler::onButton(const QString& n)
{
    // Checked before the name is looked at, so even the file button needs a usable perspective
    // camera.
    ZpCamera* camera = usableCamera();
    if (!camera)
        return;
    if (n == QLatin1String("turntable_setFileName")) {
        QString path;
        // Offered beside the last file used, under the scene's name.
        const QString suggestion = interface && scene ? interface->suggestedFile(scene->untitled ? QStringLiteral("turntable")
                                                                                                 : getFileBaseName(scene->fileName),
                                                                                  QStringLiteral("png"))
                                                      : QString();
        if (!interface || !interface->fileSaveDialog(path, QStringLiteral("Set turntable base file name"), suggestion,
                                                     QStringLiteral("PNG Image Files (*.png)")))
            return;
        baseName = getFileBaseName(path);
        folder = getFilePath(path);
        zpLog(interface) << "Set file base name" << baseName;
        zpLog(interface) << "Set file folder" << folder;
        // The field is what counts later: readyToCreate derives baseName and folder from it again.
        setString(QStringLiteral("turntable_fileName"), path);
    } else if (n == QLatin1String("turntable_currentX")) {
        // The cast cuts toward zero, so a tilt of 12.9 is stored as 12 and -12.9 as -12.
        setInt(QStringLiteral("turntable_xAngle"), int(camera->getRotationX()));
    } else if (n == QLatin1String("turntable_currentY")) {
        setInt(QStringLiteral("turntable_startY"), int(camera->getRotationY()));
    } else if (n == QLatin1String("turntable_currentZoom")) {
        // The form holds the distance without its sign, and create negates it again: a camera zoom
        // of -5 is shown as 5 and rendered as -5.
        setFloat(QStringLiteral("turntable_zoom"), std::fabs(camera->getZoom()));
    }
}

static const char* const kTurntableControls[] = {"turntable_fileName", "turntable_reverse", "turntable_numFrames",
                                                 "turntable_startY",   "turntable_xAngle",  "turntable_zoom",
                                                 "turntable_w",        "turntable_h",       "turntable_showStats"};

QVariantMap ZpTurntableHandler::values() const
{
    QVariantMap map;
    // Names the store doesn't hold are skipped, so the map has entries only for properties that
    // exist. A new form control must be added to the list above to be kept.
    for (const char* name : kTurntableControls)
        if (properties && properties->hasProperty(QLatin1String(name)))
            map.insert(QLatin1String(name), properties->getVariant(QLatin1String(name)));
    return map;
}

void ZpTurntableHandler::setValues(const QVariantMap& map)
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QVariant& v = it.value();
        // The stored type picks the setter, so a value goes back as the kind it was read as.
        // Doubles are narrowed to float, and types without a case are stored as text.
        switch (v.type()) {
        case QVariant::Bool: setBool(it.key(), v.toBool()); break;
        case QVariant::Int: setInt(it.key(), v.toInt()); break;
        case QVariant::Double:
        case QMetaType::Float: setFloat(it.key(), v.toFloat()); break;
        default: setString(it.key(), v.toString()); break;
        }
    }
}

bool ZpTurntableHandler::readyToCreate()
{
    // Must come first: the file name below is read from the property store, which would otherwise
    // miss what was just typed.
    propertiesFromControls();
    if (!usableCamera())
        return false;
    // The field names the frames, typed or chosen with the button (and maybe edited since).
    QString fileName = getString(QStringLiteral("turntable_fileName")).trimmed();
    // With the dialog folder "/out", the entry "spin.png" becomes "/out/spin.png", giving the base
    // name "spin" and the folder "/out".
    if (!fileName.isEmpty() && QFileInfo(fileName).isRelative() && interface)
        fileName = QDir(interface->dialogFolder()).filePath(fileName);
    // An empty field also clears the name left by an earlier run or by the file button, so the
    // test below refuses it.
    baseName = fileName.isEmpty() ? QString() : getFileBaseName(fileName);
    folder = fileName.isEmpty() ? QString() : QFileInfo(fileName).absolutePath();
    if (baseName.isEmpty()) {
        zpLog(interface) << "Warning:" << "No base file name set!";
        if (interface)
            interface->alert("No base file name set!");
        return false;
    }
    return true;
}

bool ZpTurntableHandler::create()
{
    zpLog(interface) << "Create turntable animation";
    if (!readyToCreate())
        return false;
    // Needs no null test, because readyToCreate has just found both the scene and its camera.
    ZpCamera* camera = scene->activeCamera;
    const bool reverse = getBool(QStringLiteral("turntable_reverse"));
    const int frames = getInt(QStringLiteral("turntable_numFrames"));
    const int startY = getInt(QStringLiteral("turntable_startY"));
    const int xAngle = getInt(QStringLiteral("turntable_xAngle"));
    const float zoom = getFloat(QStringLiteral("turntable_zoom"));
    const int width = getInt(QStringLiteral("turntable_w"));
    const int height = getInt(QStringLiteral("turntable_h"));
    const bool stats = getBool(QStringLiteral("turntable_showStats"));

    zpLog(interface) << "File base name" << baseName;
    zpLog(interface) << "File folder" << folder;
    zpLog(interface) << "Frames" << frames;
    zpLog(interface) << "Reverse" << (reverse ? "true" : "false");
    zpLog(interface) << "Num frames" << frames;
    zpLog(interface) << "Start Y" << startY;
    zpLog(interface) << "X angle" << xAngle;
    zpLog(interface) << "Zoom" << -zoom;
    zpLog(interface) << "Resolution" << width << " X " << height;
    zpLog(interface) << (stats ? "true" : "false");
    zpLog(interface) << "Angle step" << (frames != 0 ? 360.0f / float(frames) : 0.0f);

    // From here to the restoring block there must be no early return, or the user's view would
    // stay in its turntable setup.
    const float keptPanX = camera->getPanX();
    const float keptPanY = camera->getPanY();
    const float keptRotationX = camera->getRotationX();
    const float keptRotationY = camera->getRotationY();
    const float keptZoom = camera->getZoom();

    // The model alone, turning about its own centre: no tool overlays, no pivot elsewhere.
    const bool keptPivotAtCentre = scene->pivotAtCentralObject;
    const bool keptModelOnly = scene->modelOnly;
    scene->pivotAtCentralObject = true;
    scene->modelOnly = true;
    // Any remaining pan would shift the model off the middle of the frames.
    camera->setPanX(0.0f);
    camera->setPanY(0.0f);
    camera->setRotationX(float(xAngle));
    camera->setRotationY(float(startY));
    camera->setZoom(-zoom);

    int failed = 0;
    int done = 0;
    if (frames > 0) {
        // Thirty-six frames give steps of 10 degrees. From a start of 0 the last frame is at 350,
        // one step short of the full turn, so a looped animation doesn't show the first view
        // twice. The test for a positive count also keeps zero out of this division.
        float step = 360.0f / float(frames);
        if (reverse)
            step = -step;
        float angle = float(startY);
        for (int i = 0; i < frames; ++i) {
            // Sets the absolute angle before the refresh and the shot, so both show the same view;
            // frame 0 is at the start angle.
            camera->setRotationY(angle);
            if (interface) {
                interface->progress(QStringLiteral("Rendering turntable..."), progressValue(i, frames));
                interface->refresh();
            }
            const QString path = framePath(folder, baseName, i);
            zpLog(interface) << "Frame" << i << path;
            // Without an interface nothing can be drawn, and the frame counts as failed. A failure
            // doesn't end the loop, so later frames are still tried.
            const bool written = interface && interface->viewportShot(path, width, height, stats, true);
            // Counts frames tried, not written. If the run is stopped after 5 of 36 frames with 2
            // failures, the alert says 2 of 5.
            ++done;
            if (!written) {
                ++failed;
                zpLog(interface) << "Error:" << "Couldn't write turntable frame" << path;
            }
            emit signalFrameDone(i, path, written);
            // Tested after the shot, so the current frame is finished and announced first. The
            // break leads on to the restoring code below.
            if (interface && interface->isAbort()) {
                interface->progress();
                break;
            }
            angle += step;
        }
    }

    // Reached after a complete run and after an abort alike.
    scene->pivotAtCentralObject = keptPivotAtCentre;
    scene->modelOnly = keptModelOnly;
    camera->setPanX(keptPanX);
    camera->setPanY(keptPanY);
    camera->setRotationX(keptRotationX);
    camera->setRotationY(keptRotationY);
    camera->setZoom(keptZoom);
    if (interface) {
        interface->progress();
        // Redraws after the view is restored, so the viewport doesn't keep showing the last
        // turntable frame.
        interface->refresh();
    }
    zpLog(interface) << "Done";
    if (failed > 0 && interface)
        interface->alert(QStringLiteral("Couldn't write %1 of %2 turntable frames!").arg(failed).arg(done));
    // A run that was aborted without a failed frame also gives true.
    return failed == 0;
}
