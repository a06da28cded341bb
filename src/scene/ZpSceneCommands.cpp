// The scene file (".zps"): saving and loading with their dialogs and messages, the element readers'
// dispatch, and the crash-recovery backup with "recovery.dat". Files are replaced as a whole: a failed
// save leaves the previous file as it was.
#include "scene/ZpScene.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "framework/ZpObject.h"
#include "framework/ZpPreferences.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/files/ZpMeshChecks.h"
#include "objects/referencemesh/ZpMappedFile.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpCamera.h"
#include "scene/ZpSceneBackupWriter.h"
#include "scene/ZpSceneElementReader.h"
#include "scene/ZpSymmetryPlane.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include <QDir>

#include <tinyxml2.h>

namespace {

const char* const kSceneFilter = "Zephran Scene Files (*.zps)";
const char* const kSceneVersion = "3";

void setVectorAttributes(tinyxml2::XMLElement* element, const char* x, const char* y, const char* z, const Vec3& v)
{
    element->SetAttribute(x, v.x);
    element->SetAttribute(y, v.y);
    element->SetAttribute(z, v.z);
}

} // namespace

// --- saving --------------------------------------------------------------------------------------------------

bool ZpScene::saveScene(bool saveAs)
{
    if (!interface)
        return false;
    QString path = fileName;
    if (saveAs || untitled) {
        // Offered under the scene's own name, or the active reference's for a new scene.
        const QString name = !untitled ? getFileBaseName(fileName)
                             : activeReferenceMesh ? getFileBaseName(activeReferenceMesh->name) : QStringLiteral("untitled");
        if (!interface->fileSaveDialog(path, QStringLiteral("Save Scene As"), interface->suggestedFile(name, QStringLiteral("zps")),
                                       QString::fromLatin1(kSceneFilter)))
            return false;
    }
    if (!writeScene(path, false)) {
        zpLog(interface) << "Error:" << "Couldn't write scene file" << path;
        interface->alert("Couldn't write scene file!");
        return false;
    }
    saved = true;
    fileName = path;
    untitled = false;
    updateTitle();
    interface->addRecentFile(path);
    return true;
}

bool ZpScene::writeScene(const QString& path, bool silent)
{
    const bool report = !silent && interface;
    // A mesh the scene reader would refuse is not written: the save fails with the reason instead.
    for (ZpObject* object : objects) {
        const auto* mesh = dynamic_cast<const ZpMesh*>(object);
        const QString reason = mesh ? zpMeshUnwritableReason(*mesh, false) : QString();
        if (reason.isEmpty())
            continue;
        zpLog(interface) << "Error:" << "Couldn't write scene file" << path << mesh->name << reason;
        if (report)
            interface->alert(QStringLiteral("Couldn't save file!\n%1\n%2: %3").arg(path, mesh->name, reason));
        return false;
    }
    if (report) {
        interface->startTimer(1, QStringLiteral("Save scene ") + path);
        interface->progress(QStringLiteral("Saving scene..."), 1);
    }
    // A backup of this file still being written would otherwise land after this write.
    waitForBackup();
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    // The mesh records go straight into the printed text.
    ZpSceneDeferredWrites records;
    buildSceneDocument(document, report, records);
    if (report) {
        interface->progress(QStringLiteral("Saving scene..."), 90);
        zpLog(interface) << "Write file...";
    }
    bool opened = false;
    const bool written = zpWriteSceneDocument(document, &records, path, nullptr, &opened);
    if (!written && report) {
        if (!opened) {
            zpLog(interface) << "Error:" << "Couldn't open scene file for writing!";
            interface->alert("Couldn't open scene file for writing");
        } else {
            zpLog(interface) << "Error:" << "Couldn't write scene file!";
            interface->alert("Couldn't write scene file!");
        }
    }
    if (report) {
        interface->progress();
        interface->logDoneTimer(1);
    }
    return written;
}

void ZpScene::buildSceneDocument(tinyxml2::XMLDocument& document, bool report, ZpSceneDeferredWrites& later)
{
    tinyxml2::XMLElement* root = document.NewElement("zephranscene");
    root->SetAttribute("appversion", "3");
    root->SetAttribute("appversionminor", "00");
    root->SetAttribute("appversionsuffix", "FINAL");
    root->SetAttribute("sceneversion", kSceneVersion);
    root->SetAttribute("yup", yUp);
    // The view switches a person works with on this model come back with it.
    root->SetAttribute("seethrough", seeThrough);
    root->SetAttribute("symmetry", symmetry);
    root->SetAttribute("selectedobject", unsigned(selectedObject ? selectedObject->id & 0xffffffffu : 0));
    document.InsertFirstChild(root);
    if (report)
        interface->progress(QStringLiteral("Saving scene..."), 10);

    tinyxml2::XMLElement* planes = document.NewElement("symmetryplanes");
    // Reading starts from a new scene's planes, so a deleted built-in plane would come back: it is written
    // marked deleted, ahead of the other planes, so that a user plane that took its name is read after it
    // went. A reader that does not know the mark keeps the plane as a new scene has it.
    for (const ZpSymmetryPlane& gone : deletedBuiltInPlanes()) {
        tinyxml2::XMLElement* element = document.NewElement("symmetryplane");
        element->SetAttribute("name", gone.name.toUtf8().constData());
        element->SetAttribute("text", gone.text.toUtf8().constData());
        element->SetAttribute("selected", false);
        setVectorAttributes(element, "px", "py", "pz", gone.point);
        setVectorAttributes(element, "nx", "ny", "nz", gone.normal);
        element->SetAttribute("builtin", true);
        element->SetAttribute("deleted", true);
        element->InsertEndChild(document.NewElement("symmetrywarps"));
        planes->InsertEndChild(element);
    }
    for (const ZpSymmetryPlane* plane : symmetryPlanes) {
        // A built-in plane as a new scene makes it is left out, so that such a scene's file stays as older
        // programs wrote it; one that was moved, turned, renamed or chosen is kept, or mirror editing after
        // reopening would silently use the plane through the origin.
        if (plane->builtIn && isPristineBuiltInPlane(*plane))
            continue;
        tinyxml2::XMLElement* element = document.NewElement("symmetryplane");
        element->SetAttribute("name", plane->name.toUtf8().constData());
        element->SetAttribute("text", plane->text.toUtf8().constData());
        element->SetAttribute("selected", plane->selected);
        setVectorAttributes(element, "px", "py", "pz", plane->point);
        setVectorAttributes(element, "nx", "ny", "nz", plane->normal);
        if (plane->builtIn)
            element->SetAttribute("builtin", true);
        element->InsertEndChild(document.NewElement("symmetrywarps"));
        planes->InsertEndChild(element);
    }
    root->InsertEndChild(planes);
    if (report)
        interface->progress(QStringLiteral("Saving scene..."), 15);

    tinyxml2::XMLElement* sketchElement = document.NewElement("sketch");
    if (sketch) {
        for (const ZpSketchLine* line : sketch->lines) {
            tinyxml2::XMLElement* lineElement = document.NewElement("sketchline");
            for (const ZpSketchLinePoint& point : line->points) {
                tinyxml2::XMLElement* pointElement = document.NewElement("spoint");
                setVectorAttributes(pointElement, "px", "py", "pz", point.position);
                setVectorAttributes(pointElement, "nx", "ny", "nz", point.normal);
                lineElement->InsertEndChild(pointElement);
            }
            sketchElement->InsertEndChild(lineElement);
        }
    }
    root->InsertEndChild(sketchElement);
    if (report)
        interface->progress(QStringLiteral("Saving scene..."), 20);

    // One group per save order, named by the plural label of its last object, objects in list order.
    struct Group
    {
        QString label;
        std::vector<ZpObject*> objects;
    };
    std::vector<Group> groups;
    for (int order = 0; order < 100; ++order) {
        Group group;
        for (ZpObject* object : objects) {
            if (!object->saveToScene || object->sceneOrder != order)
                continue;
            group.objects.push_back(object);
            group.label = object->labelPlural;
        }
        if (!group.objects.empty())
            groups.push_back(std::move(group));
    }
    if (report)
        interface->progress(QStringLiteral("Saving scene..."), 60);
    for (const Group& group : groups) {
        tinyxml2::XMLElement* element = document.NewElement(group.label.toUtf8().constData());
        if (report)
            zpLog(interface) << "Writing" << int(group.objects.size()) << group.label;
        for (ZpObject* object : group.objects)
            object->writeToSceneLater(element, document, later);
        root->InsertEndChild(element);
    }
}

// --- loading ---------------------------------------------------------------------------------------------------

bool ZpScene::readScene(const QString& path)
{
    if (interface) {
        interface->startTimer(1, QStringLiteral("Load scene ") + path);
        interface->progress(QStringLiteral("Loading scene..."), 1);
    }
    const auto fail = [this](const char* message, const char* alert) {
        zpLog(interface) << "Error:" << message;
        if (interface) {
            interface->alert(alert);
            interface->progress();
        }
        zpLog(interface) << "Done";
        return false;
    };
    // Only a regular file opens: a pipe or a device named like a scene is refused, not waited on.
    ZpMappedFile file;
    if (!file.open(path))
        return fail("Couldn't open scene file for reading!", "Couldn't open file for reading!");
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    // tinyxml2 limits the element depth, so a deeply nested file is a parse error, not a stack overflow.
    if (document.Parse(file.data(), file.size()) != tinyxml2::XML_SUCCESS)
        return fail("Couldn't open scene file!", "Couldn't open file!");
    file.close();
    tinyxml2::XMLElement* root = document.FirstChildElement("zephranscene");
    if (!root)
        return fail("Invalid scene file!", "Invalid scene file!");

    for (const tinyxml2::XMLAttribute* attribute = root->FirstAttribute(); attribute; attribute = attribute->Next()) {
        const QByteArray attributeName(attribute->Name());
        const QString value = QString::fromUtf8(attribute->Value());
        if (attributeName == "appversion") {
            zpLog(interface) << "Scene file application version" << value;
        } else if (attributeName == "appversionminor") {
            zpLog(interface) << "Scene file application version minor" << value;
        } else if (attributeName == "appversionsuffix") {
            zpLog(interface) << "Scene file application version suffix" << value;
        } else if (attributeName == "sceneversion") {
            zpLog(interface) << "Scene file version" << value;
            if (value != QLatin1String(kSceneVersion)) {
                zpLog(interface) << "Error:" << "Incompatible scene version!" << value << kSceneVersion;
                if (interface) {
                    interface->alert("Incompatible scene version!");
                    interface->progress();
                }
                zpLog(interface) << "Done";
                return false;
            }
        } else if (attributeName == "yup") {
            const bool on = attribute->BoolValue();
            if (preferences)
                preferences->setBool("yUp", on);
            yUp = on;
            zpLog(interface) << "Scene file yUp" << (on ? "true" : "false");
        } else if (attributeName == "seethrough" || attributeName == "symmetry") {
            const bool on = attribute->BoolValue();
            const QString key = attributeName == "seethrough" ? QStringLiteral("seeThrough") : QStringLiteral("symmetry");
            // Through the menu's check item where it shows the other state, so that the menu and the shelf follow.
            if (interface && interface->isCheck(key) && interface->getCheck(key) != on)
                interface->execCommand(key, on);
            else if (preferences)
                preferences->setBoolS(key, on);
            (attributeName == "seethrough" ? seeThrough : symmetry) = on;
            zpLog(interface) << "Scene file" << key << (on ? "true" : "false");
        } else if (attributeName == "selectedobject") {
            zpLog(interface) << "Scene selected object ID" << attribute->IntValue();
        }
    }
    if (interface)
        interface->progress(QStringLiteral("Loading scene..."), 50);

    // Reading restores a state: nothing of it is a step of the history.
    const bool undoWasBlocked = interface ? interface->undoBlocked : false;
    if (interface)
        interface->blockUndo(true);
    bool ok = true;
    for (tinyxml2::XMLElement* group = root->FirstChildElement(); group && ok; group = group->NextSiblingElement()) {
        zpLog(interface) << "Reading elements" << group->Name();
        for (tinyxml2::XMLElement* element = group->FirstChildElement(); element; element = element->NextSiblingElement()) {
            if (!readSceneElement(element)) {
                zpLog(interface) << "Warning:" << "Couldn't load scene element" << element->Name();
                ok = false;
                break;
            }
        }
    }
    if (interface)
        interface->blockUndo(undoWasBlocked);
    if (!ok) {
        if (interface)
            interface->progress();
        return false;
    }
    if (!root->FirstChildElement())
        zpLog(interface) << "Warning:" << "No scene parent element found!";
    if (interface) {
        interface->progress();
        interface->logDoneTimer(1);
    }
    return true;
}

bool ZpScene::readSceneElement(tinyxml2::XMLElement* element)
{
    if (!element)
        return false;
    const QString elementName = QString::fromUtf8(element->Name());
    for (ZpSceneElementReader* reader : sceneReaders) {
        if (reader->elementName != elementName)
            continue;
        zpLog(interface) << "Reading scene element" << elementName;
        return reader->read(element);
    }
    return false;
}

bool ZpScene::askLoadOverUnsaved()
{
    if (saved || referenceMeshes.empty() || !interface)
        return true;
    return interface->askQuestion(nullptr, QStringLiteral("Zephran"),
                                  QStringLiteral("The scene is not saved, load another scene anyway?"),
                                  QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

void ZpScene::sceneLoaded(const QString& path)
{
    saved = true;
    fileName = path;
    untitled = false;
    if (interface)
        interface->addRecentFile(path);
    updateTitle();
    frameAllCameras();
}

bool ZpScene::loadScene()
{
    if (!interface || !askLoadOverUnsaved())
        return false;
    QString path;
    if (!interface->fileOpenDialog(path, QStringLiteral("Load Scene"), QString(), QString::fromLatin1(kSceneFilter)))
        return false;
    newScene(true);
    if (!readScene(path)) {
        zpLog(interface) << "Error:" << "Couldn't load scene file" << path;
        newScene(true);
        interface->alert("Couldn't load scene file!");
        return false;
    }
    sceneLoaded(path);
    return true;
}

bool ZpScene::loadScene(const QString& path)
{
    if (!askLoadOverUnsaved())
        return false;
    newScene(true);
    if (!readScene(path)) {
        newScene(true);
        return false;
    }
    sceneLoaded(path);
    return true;
}

// --- crash recovery -------------------------------------------------------------------------------------------

QString ZpScene::backupFilePath(const QString& sceneFile)
{
    // The whole file name with ".bak" after it: scenes that differ only after a dot keep their own backups.
    return sceneFile + QStringLiteral(".bak");
}

void ZpScene::backupScene()
{
    if (saved || untitled || fileName.isEmpty())
        return;
    auto job = std::make_unique<ZpSceneBackupJob>();
    job->path = backupFilePath(fileName);
    job->interface = interface;
    buildSceneDocument(*job->document, false, job->later);
    // A small scene is on disk when the edit returns, at less than a frame's cost; a large one is finished on
    // the writer's thread, so that the edit does not wait for a file of tens of megabytes.
    if (!backupWriter)
        backupWriter = std::make_unique<ZpSceneBackupWriter>();
    if (job->later.records >= backupInBackgroundFrom)
        backupWriter->writeLater(std::move(job));
    else
        backupWriter->writeNow(std::move(job));
}

void ZpScene::waitForBackup()
{
    if (backupWriter)
        backupWriter->finish();
}

size_t ZpScene::backupsWritten() const { return backupWriter ? backupWriter->written() : 0; }

bool ZpScene::keepForRecovery()
{
    const QString path = untitled || fileName.isEmpty() ? QDir::current().absoluteFilePath(QStringLiteral("untitled.zps.bak"))
                                                        : backupFilePath(fileName);
    zpLog(interface) << "Keep the unsaved scene for recovery" << path;
    if (!writeScene(path, true)) {
        zpLog(interface) << "Error:" << "Couldn't write scene backup file" << path;
        return false;
    }
    if (!zpWriteFileAtomically(QStringLiteral("recovery.dat"), path.toUtf8() + '\n')) {
        zpLog(interface) << "Error:" << "Failed to open recovery file for writing!";
        return false;
    }
    return true;
}

bool ZpScene::loadBackup(const QString& path)
{
    newScene(true);
    zpLog(interface) << "Load backup file" << path;
    if (!readScene(path)) {
        zpLog(interface) << "Error:" << "Couldn't load scene backup file" << path;
        newScene(true);
        if (interface)
            interface->alert("Couldn't load scene backup file!");
        return false;
    }
    saved = false;
    untitled = true;
    pivotAtCentralObject = true;
    if (activeCamera)
        activeCamera->frameAll(centralObject);
    if (interface)
        interface->refresh();
    zpLog(interface) << "Done";
    return true;
}

